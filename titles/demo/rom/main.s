; Star Catch: catch the falling stars in your basket, let the bombs drop.
; One or two players (the second joins with Start on pad 2), three shared
; lives, a level every ten stars, and a high-score table kept in battery RAM.
;
; Mode 1: BG1 meadow, BG2 drifting mountains and clouds, BG3 text; sprites
; for baskets, stars, bombs and effects; HDMA paints a dusk sky through the
; fixed colour; the interrupt handler uploads OAM and text in V-blank; the
; SPC700 plays music and effects from BRR samples.
.p816
.smart +

.include "vars.inc"
.include "assets.inc"
.include "spc700.inc"

BTN_HI_B      = $80
BTN_HI_START  = $10
BTN_HI_UP     = $08
BTN_HI_DOWN   = $04
BTN_HI_LEFT   = $02
BTN_HI_RIGHT  = $01
BTN_LO_A      = $80

SFX_CATCH   = 1
SFX_BOMB    = 2
SFX_MISS    = 3
SFX_OVER    = 4
SFX_JOIN    = 5
SFX_LETTER  = 6
CMD_MUSIC   = $10
CMD_SILENCE = $11

BASKET_Y    = 184
ATTR_TEXT   = $20       ; BG3 priority, palette 0
ATTR_GOLD   = $24       ; palette 1

VRAM_BG_TILES = $0000
VRAM_FONT     = $2000
VRAM_OBJ      = $4000
VRAM_BG1_MAP  = $6000
VRAM_BG2_MAP  = $6400
VRAM_BG3_MAP  = $6800

; ---- the interrupt handler (its generated form runs in its place) -------------
.segment "NMI"
.a8
.i8
nmi_handler:
    rep #$30
    pha
    phx
    phy
    phb
    phd
    lda #$0000
    tcd
    sep #$20
    lda #$00
    pha
    plb
    lda $4210
    lda NMI_READY
    beq @skip
    stz $2102
    stz $2103
    stz $4300
    lda #$04
    sta $4301
    ldx #OAM_SH
    stx $4302
    lda #$7E
    sta $4304
    ldx #544
    stx $4305
    lda #$01
    sta $420B
    lda TEXT_DIRTY
    beq @no_text
    lda #$80
    sta $2115
    ldx #VRAM_BG3_MAP
    stx $2116
    lda #$01
    sta $4300
    lda #$18
    sta $4301
    ldx #TEXT_SH
    stx $4302
    lda #$7E
    sta $4304
    ldx #2048
    stx $4305
    lda #$01
    sta $420B
    stz TEXT_DIRTY
@no_text:
    lda BG2_HOFS
    sta $210F
    lda BG2_HOFS+1
    sta $210F
    lda BG_VOFS
    sta $210E
    stz $210E
    sta $2110
    stz $2110
    lda INIDISP_SH
    sta $2100
    stz NMI_READY
@skip:
    lda HDMAEN_SH
    sta $420C
    rep #$20
    inc FRAME_COUNT
    pld
    plb
    ply
    plx
    pla
    rti

.segment "CODE"
.a8
.i8
other_interrupt:
    rti

; ---- power-on --------------------------------------------------------------------
reset_handler:
    sei
    clc
    xce
    rep #$30
    ldx #$1FFF
    txs
    lda #$0000
    tcd
    sep #$20
    phk
    plb
    lda #$80
    sta $2100
    stz $4200
    stz $420C
    ldx #$2101
@clear_ppu:
    stz a:$0000,x
    inx
    cpx #$2134
    bne @clear_ppu
    ldx #$0000
@clear_ram:
    stz a:$0000,x
    inx
    cpx #$1F00
    bne @clear_ram
    lda #$80
    sta INIDISP_SH
    lda #$FF
    sta BG_VOFS
    jsr load_video
    jsr spc_upload
    jsr setup_sky
    jsr load_scores
    jsr show_title
    lda #$81                    ; NMI and automatic controller reads
    sta $4200
    lda #$0F
    sta INIDISP_SH
    cli

main_loop:
    wai
@joypad:
    lda $4212
    and #$01
    bne @joypad
    rep #$20
    lda PAD
    sta PAD_OLD
    lda $4218
    sta PAD
    lda PAD_OLD
    eor #$FFFF
    and PAD
    sta PAD_NEW
    lda PAD+2
    sta PAD_OLD+2
    lda $421A
    sta PAD+2
    lda PAD_OLD+2
    eor #$FFFF
    and PAD+2
    sta PAD_NEW+2
    lda FRAME_COUNT
    and #$0001
    bne @no_drift
    inc BG2_HOFS
@no_drift:
    lda MODE
    and #$00FF
    asl
    tax
    sep #$20
    jsr (mode_table,x)
    jsr build_oam
    lda #$01
    sta NMI_READY
    bra main_loop

mode_table:
    .word mode_title, mode_play, mode_game_over, mode_name_entry

; ---- video set-up ------------------------------------------------------------------
.macro vram_dma src, vaddr, len
    ldx #vaddr
    stx $2116
    ldx #.loword(src)
    ldy #len
    lda #^src
    jsr dma_to_vram
.endmacro

; X = source offset, Y = length, A = source bank; VRAM address already set.
dma_to_vram:
    stx $4302
    sty $4305
    sta $4304
    lda #$80
    sta $2115
    lda #$01
    sta $4300
    lda #$18
    sta $4301
    lda #$01
    sta $420B
    rts

load_video:
    ; all of video memory to zero from a fixed zero byte
    ldx #$0000
    stx $2116
    lda #$80
    sta $2115
    lda #$09
    sta $4300
    lda #$18
    sta $4301
    ldx #.loword(zero_byte)
    stx $4302
    lda #^zero_byte
    sta $4304
    ldx #$0000
    stx $4305
    lda #$01
    sta $420B
    vram_dma bg_tiles, VRAM_BG_TILES, bg_tiles_end - bg_tiles
    vram_dma font_tiles, VRAM_FONT, font_tiles_end - font_tiles
    vram_dma obj_tiles, VRAM_OBJ, obj_tiles_end - obj_tiles
    vram_dma bg1_map, VRAM_BG1_MAP, 2048
    vram_dma bg2_map, VRAM_BG2_MAP, 2048
    ; colours
    stz $2121
    stz $4300
    lda #$22
    sta $4301
    ldx #.loword(palette)
    stx $4302
    lda #^palette
    sta $4304
    ldx #512
    stx $4305
    lda #$01
    sta $420B
    ; registers
    lda #$02                    ; 8x8 and 16x16 sprites, tiles at $4000
    sta $2101
    lda #$09                    ; mode 1, BG3 in front
    sta $2105
    lda #(VRAM_BG1_MAP >> 8)
    sta $2107
    lda #(VRAM_BG2_MAP >> 8)
    sta $2108
    lda #(VRAM_BG3_MAP >> 8)
    sta $2109
    stz $210B
    lda #(VRAM_FONT >> 12)
    sta $210C
    lda #$17                    ; BG1, BG2, BG3 and sprites
    sta $212C
    stz $2130
    lda #$20                    ; add the fixed colour to the backdrop
    sta $2131
    lda #$E0
    sta $2132
    lda #$FF
    sta $210E
    stz $210E
    sta $2110
    stz $2110
    rts

; Channel 1 writes the fixed colour twice a line from the sky table.
setup_sky:
    lda #$02
    sta $4310
    lda #$32
    sta $4311
    ldx #.loword(hdma_sky)
    stx $4312
    lda #^hdma_sky
    sta $4314
    lda #$02
    sta HDMAEN_SH
    rts

; ---- sound -------------------------------------------------------------------------
SPC_LOAD = $0200
SPC_SIZE = spc_image_end - spc_image
.assert ((SPC_SIZE + 1) & $FF) <> $77, error, "the boot kick would read as the driver's ready mark"

; The boot ROM's transfer: one byte per handshake, then a jump to the driver.
spc_upload:
@ready:
    lda $2140
    cmp #$AA
    bne @ready
    lda $2141
    cmp #$BB
    bne @ready
    ldx #SPC_LOAD
    stx $2142
    lda #$01
    sta $2141
    lda #$CC
    sta $2140
@kick:
    cmp $2140
    bne @kick
    ldx #$0000
@byte:
    lda f:spc_image,x
    sta $2141
    txa
    sta $2140
@ack:
    cmp $2140
    bne @ack
    inx
    cpx #SPC_SIZE
    bne @byte
    ldy #SPC_LOAD
    sty $2142
    stz $2141
    txa
    inc a
    sta $2140
@driver:
    lda $2140
    cmp #SPC_READY
    bne @driver
    rts

; A = command.
spc_command:
    sta $2141
    inc SPC_COUNT
    lda SPC_COUNT
    sta $2140
    rts

; ---- text ----------------------------------------------------------------------------
.macro text_at col, row
    ldy #((row) * 32 + (col)) * 2
.endmacro

; Prints records of column, row, attribute, characters, 0 from X until a $FF.
print_list:
@next:
    lda a:$0000,x
    cmp #$FF
    beq @done
    jsr print
    bra @next
@done:
    rts

print:
    lda a:$0000,x
    sta TMP
    lda a:$0001,x
    sta TMP+1
    lda a:$0002,x
    sta TMP+3
    rep #$20
    lda TMP+1
    and #$00FF
    asl
    asl
    asl
    asl
    asl
    sta TMP+4
    lda TMP
    and #$00FF
    clc
    adc TMP+4
    asl
    tay
    sep #$20
    inx
    inx
    inx
@char:
    lda a:$0000,x
    beq @end
    sec
    sbc #$20
    sta TEXT_SH,y
    lda TMP+3
    sta TEXT_SH+1,y
    inx
    iny
    iny
    bra @char
@end:
    inx
    lda #$01
    sta TEXT_DIRTY
    rts

; Six digits of the BCD number at X (3 bytes, low first) at text offset Y,
; attribute in A.
print_bcd:
    sta TMP+3
    lda #$03
    sta TMP+6
    inx
    inx
@pair:
    lda a:$0000,x
    lsr
    lsr
    lsr
    lsr
    jsr @digit
    lda a:$0000,x
    and #$0F
    jsr @digit
    dex
    dec TMP+6
    bne @pair
    lda #$01
    sta TEXT_DIRTY
    rts
@digit:
    clc
    adc #$10
    sta TEXT_SH,y
    lda TMP+3
    sta TEXT_SH+1,y
    iny
    iny
    rts

; One character A at text offset Y with attribute TMP+3.
put_char:
    sec
    sbc #$20
    sta TEXT_SH,y
    lda TMP+3
    sta TEXT_SH+1,y
    iny
    iny
    rts

clear_text:
    rep #$20
    ldx #$0000
@clear:
    stz TEXT_SH,x
    inx
    inx
    cpx #2048
    bne @clear
    sep #$20
    lda #$01
    sta TEXT_DIRTY
    rts

; Clears text rows [A, A + TMP+8).
clear_rows:
    rep #$20
    and #$00FF
    asl
    asl
    asl
    asl
    asl
    asl
    tax
    lda TMP+8
    and #$00FF
    asl
    asl
    asl
    asl
    asl
    sta TMP+10
@row:
    stz TEXT_SH,x
    inx
    inx
    dec TMP+10
    bne @row
    sep #$20
    lda #$01
    sta TEXT_DIRTY
    rts

; ---- high scores ---------------------------------------------------------------------
load_scores:
    ldx #$0000
@magic:
    lda f:SRAM,x
    cmp magic,x
    bne @fresh
    inx
    cpx #4
    bne @magic
    jsr sram_sum
    cmp f:SRAM+4+HS_SIZE
    bne @fresh
    eor #$FF
    cmp f:SRAM+5+HS_SIZE
    bne @fresh
    ldx #$0000
@copy:
    lda f:SRAM+4,x
    sta HS_TABLE,x
    inx
    cpx #HS_SIZE
    bne @copy
    rts
@fresh:
    ldx #$0000
@defaults:
    lda default_scores,x
    sta HS_TABLE,x
    inx
    cpx #HS_SIZE
    bne @defaults
    jmp save_scores

; A = 8-bit sum of the table as stored in battery RAM.
sram_sum:
    ldx #$0000
    lda #$00
    clc
@sum:
    adc f:SRAM+4,x
    inx
    cpx #HS_SIZE
    bne @sum
    rts

save_scores:
    ldx #$0000
@magic:
    lda magic,x
    sta f:SRAM,x
    inx
    cpx #4
    bne @magic
    ldx #$0000
@table:
    lda HS_TABLE,x
    sta f:SRAM+4,x
    inx
    cpx #HS_SIZE
    bne @table
    jsr sram_sum
    sta f:SRAM+4+HS_SIZE
    eor #$FF
    sta f:SRAM+5+HS_SIZE
    rts

; Carry set when SCORE beats the table entry at offset Y.
score_beats:
    lda SCORE+2
    cmp HS_TABLE+5,y
    bne @decided
    lda SCORE+1
    cmp HS_TABLE+4,y
    bne @decided
    lda SCORE
    cmp HS_TABLE+3,y
    beq @equal
@decided:
    rts
@equal:
    clc
    rts

; ---- title ---------------------------------------------------------------------------
show_title:
    stz MODE
    jsr clear_text
    ; the logo, two rows of 20 tiles from column 6, row 4
    ldx #$0000
    ldy #(4 * 32 + 6) * 2
@logo_top:
    lda f:logo_map,x
    sta TEXT_SH,y
    inx
    iny
    cpx #40
    bne @logo_top
    ldy #(5 * 32 + 6) * 2
@logo_bottom:
    lda f:logo_map,x
    sta TEXT_SH,y
    inx
    iny
    cpx #80
    bne @logo_bottom
    ldx #title_text
    jsr print_list
    jsr print_table
    lda #CMD_MUSIC
    jsr spc_command
    rts

print_table:
    stz TMP+12                  ; entry
    ldx #$0000
@entry:
    ; "N. ABC 000000" at column 9, rows 15-19
    rep #$20
    lda TMP+12
    and #$00FF
    asl
    asl
    asl
    asl
    asl
    asl
    clc
    adc #(15 * 32 + 9) * 2
    tay
    sep #$20
    lda #ATTR_TEXT
    sta TMP+3
    lda TMP+12
    clc
    adc #'1'
    jsr put_char
    lda #'.'
    jsr put_char
    lda #' '
    jsr put_char
    lda HS_TABLE,x
    jsr put_char
    lda HS_TABLE+1,x
    jsr put_char
    lda HS_TABLE+2,x
    jsr put_char
    lda #' '
    jsr put_char
    phx
    rep #$20
    txa
    clc
    adc #HS_TABLE+3
    tax
    sep #$20
    lda #ATTR_GOLD
    jsr print_bcd
    plx
    inx
    inx
    inx
    inx
    inx
    inx
    inc TMP+12
    lda TMP+12
    cmp #HS_ENTRIES
    bne @entry
    lda #$01
    sta TEXT_DIRTY
    rts

mode_title:
    ; "PRESS START" blinks
    lda FRAME_COUNT
    and #$1F
    bne @no_blink
    lda #1
    sta TMP+8
    lda #10
    jsr clear_rows
    lda FRAME_COUNT
    and #$20
    bne @no_blink
    ldx #press_start_text
    jsr print
@no_blink:
    lda PAD_NEW+1
    and #BTN_HI_START
    beq @pad2
    lda #$01
    sta P_ACTIVE
    stz P_ACTIVE+1
    jmp start_game
@pad2:
    lda PAD_NEW+3
    and #BTN_HI_START
    beq @wait
    stz P_ACTIVE
    lda #$01
    sta P_ACTIVE+1
    jmp start_game
@wait:
    rts

; ---- play ----------------------------------------------------------------------------
start_game:
    stz SCORE
    stz SCORE+1
    stz SCORE+2
    lda #3
    sta LIVES
    lda #1
    sta LEVEL
    stz CAUGHT
    stz SHAKE
    lda #40
    sta SPAWN
    lda #56
    sta P_X
    lda #168
    sta P_X+1
    ldx #$0000
@objects:
    stz OBJ_TYPE,x
    inx
    cpx #OBJ_COUNT
    bne @objects
    rep #$20
    lda FRAME_COUNT
    ora #$0001
    sta RNG
    sep #$20
    lda #1
    sta MODE
    jsr clear_text
    lda #$01
    sta HUD_DIRTY
    lda #SFX_JOIN
    jsr spc_command
    rts

mode_play:
    ; a player who is not in yet joins with Start
    ldx #$0000
@join:
    lda P_ACTIVE,x
    bne @joined
    phx
    rep #$20
    txa
    asl
    tax
    sep #$20
    lda PAD_NEW+1,x
    plx
    and #BTN_HI_START
    beq @joined
    lda #$01
    sta P_ACTIVE,x
    sta HUD_DIRTY
    lda #SFX_JOIN
    jsr spc_command
@joined:
    inx
    cpx #2
    bne @join
    ldx #$0000
    jsr move_player
    ldx #$0001
    jsr move_player
    dec SPAWN
    bne @no_spawn
    jsr spawn_object
@no_spawn:
    jsr update_objects
    ; shake the scenery while SHAKE counts down
    lda SHAKE
    beq @steady
    dec SHAKE
    and #$02
    beq @steady
    lda #$02
    bra @vofs
@steady:
    lda #$FF
@vofs:
    sta BG_VOFS
    lda HUD_DIRTY
    beq @hud_done
    jsr draw_hud
    stz HUD_DIRTY
@hud_done:
    lda LIVES
    bne @alive
    ; game over
    lda #2
    sta MODE
    lda #180
    sta TIMER
    lda #$FF
    sta BG_VOFS
    lda #CMD_SILENCE
    jsr spc_command
    ldx #$0000
@clear_objects:
    stz OBJ_TYPE,x
    inx
    cpx #OBJ_COUNT
    bne @clear_objects
    ldx #game_over_text
    jsr print
@alive:
    rts

; X = player.
move_player:
    lda P_ACTIVE,x
    beq @done
    rep #$20
    txa
    asl
    tay
    sep #$20
    lda PAD+1,y
    and #BTN_HI_LEFT
    beq @not_left
    lda P_X,x
    sec
    sbc #3
    bcs @left_ok
    lda #0
@left_ok:
    sta P_X,x
@not_left:
    lda PAD+1,y
    and #BTN_HI_RIGHT
    beq @done
    lda P_X,x
    clc
    adc #3
    cmp #224
    bcc @right_ok
    lda #224
@right_ok:
    sta P_X,x
@done:
    rts

; Returns a random byte in A (16-bit xorshift).
random:
    rep #$20
    lda RNG
    asl
    asl
    asl
    asl
    asl
    asl
    asl
    eor RNG
    sta RNG
    xba
    and #$00FF
    lsr
    eor RNG
    sta RNG
    xba
    and #$FF00
    eor RNG
    sta RNG
    sep #$20
    rts

spawn_object:
    ldx #$0000
@find:
    lda OBJ_TYPE,x
    beq @found
    inx
    cpx #OBJ_COUNT
    bne @find
    bra @timer
@found:
    jsr random
    cmp #72                     ; about one in four is a bomb
    lda #1
    bcs @kind
    lda #2
@kind:
    sta OBJ_TYPE,x
    jsr random
    cmp #224
    bcc @x_ok
    sbc #112
@x_ok:
    clc
    adc #8
    sta OBJ_X,x
    stz OBJ_YL,x
    lda #$F0
    sta OBJ_YH,x
    ; speed $0100 + level * $20 + up to $3F
    jsr random
    and #$3F
    sta TMP
    stz TMP+1
    rep #$20
    lda LEVEL
    and #$00FF
    asl
    asl
    asl
    asl
    asl
    clc
    adc TMP
    clc
    adc #$0100
    sep #$20
    sta OBJ_VL,x
    xba
    sta OBJ_VH,x
    stz OBJ_T,x
@timer:
    ; next spawn: 56 - level * 5, at least 12, plus up to 15
    lda LEVEL
    asl
    asl
    clc
    adc LEVEL
    sta TMP
    lda #56
    sec
    sbc TMP
    cmp #12
    bcs @gap_ok
    lda #12
@gap_ok:
    sta TMP
    jsr random
    and #$0F
    clc
    adc TMP
    sta SPAWN
    rts

; Carry set when an active basket holds the object X.
check_catch:
    ldy #$0000
@player:
    lda P_ACTIVE,y
    beq @next
    lda OBJ_X,x
    clc
    adc #12
    sec
    sbc P_X,y
    cmp #40
    bcc @hit
@next:
    iny
    cpy #2
    bne @player
    clc
    rts
@hit:
    sec
    rts

update_objects:
    ldx #$0000
@object:
    lda OBJ_TYPE,x
    beq @next
    cmp #3
    bcs @effect
    clc
    lda OBJ_YL,x
    adc OBJ_VL,x
    sta OBJ_YL,x
    lda OBJ_YH,x
    adc OBJ_VH,x
    sta OBJ_YH,x
    cmp #240
    bcs @next                   ; still above the screen
    cmp #166
    bcc @next
    cmp #181
    bcs @ground
    jsr check_catch
    bcc @next
    jsr caught
    bra @next
@ground:
    lda OBJ_YH,x
    cmp #192
    bcc @next
    lda OBJ_TYPE,x
    cmp #1
    bne @bomb_landed
    ; a star hit the ground
    jsr lose_life
    lda #$01
    sta HUD_DIRTY
    lda #8
    sta SHAKE
    lda #SFX_MISS
    jsr spc_command
@bomb_landed:
    lda #4
    sta OBJ_TYPE,x
    lda #12
    sta OBJ_T,x
    lda #196
    sta OBJ_YH,x
    bra @next
@effect:
    dec OBJ_T,x
    bne @next
    stz OBJ_TYPE,x
@next:
    inx
    cpx #OBJ_COUNT
    bne @object
    rts

; Object X landed in a basket.
caught:
    lda OBJ_TYPE,x
    cmp #2
    beq @bomb
    ; star: level * 10 points
    lda LEVEL
    asl
    asl
    asl
    asl
    sta TMP
    sed
    clc
    lda SCORE
    adc TMP
    sta SCORE
    lda SCORE+1
    adc #0
    sta SCORE+1
    lda SCORE+2
    adc #0
    sta SCORE+2
    cld
    inc CAUGHT
    lda CAUGHT
    cmp #10
    bcc @same_level
    stz CAUGHT
    lda LEVEL
    cmp #9
    bcs @same_level
    inc LEVEL
@same_level:
    lda #3
    sta OBJ_TYPE,x
    lda #10
    sta OBJ_T,x
    lda #SFX_CATCH
    jsr spc_command
    bra @done
@bomb:
    jsr lose_life
    lda #4
    sta OBJ_TYPE,x
    lda #20
    sta OBJ_T,x
    lda #20
    sta SHAKE
    lda #SFX_BOMB
    jsr spc_command
@done:
    lda #$01
    sta HUD_DIRTY
    rts

lose_life:
    lda LIVES
    beq @none
    dec LIVES
@none:
    rts

draw_hud:
    lda #4
    sta TMP+8
    lda #1
    jsr clear_rows
    ldx #hud_text
    jsr print_list
    text_at 8, 1
    ldx #SCORE
    lda #ATTR_GOLD
    jsr print_bcd
    ; best: the table's top score, or this one when it is higher
    ldy #$0000
    jsr score_beats
    ldx #SCORE
    bcs @best
    ldx #HS_TABLE+3
@best:
    text_at 22, 1
    lda #ATTR_GOLD
    jsr print_bcd
    text_at 8, 2
    lda #ATTR_GOLD
    sta TMP+3
    lda LIVES
    sta TMP+12
@lives:
    lda TMP+12
    beq @level
    lda #'*'
    jsr put_char
    dec TMP+12
    bra @lives
@level:
    text_at 22, 2
    lda LEVEL
    clc
    adc #'0'
    jsr put_char
    ; who may still join
    lda P_ACTIVE
    beq @p1_can_join
    lda P_ACTIVE+1
    bne @done
    ldx #join2_text
    jsr print
    bra @done
@p1_can_join:
    ldx #join1_text
    jsr print
@done:
    rts

; ---- game over and a new high score ---------------------------------------------------
mode_game_over:
    dec TIMER
    lda TIMER
    cmp #170
    bne @not_jingle
    lda #SFX_OVER
    jsr spc_command
@not_jingle:
    lda TIMER
    bne @wait
    ; does the score enter the table?
    ldy #(HS_ENTRIES - 1) * 6
    jsr score_beats
    bcs @entry
    jmp show_title
@entry:
    ; rank: the first entry it beats
    ldy #$0000
    stz ENTRY_RANK
@rank:
    jsr score_beats
    bcs @ranked
    iny
    iny
    iny
    iny
    iny
    iny
    inc ENTRY_RANK
    bra @rank
@ranked:
    ; move the lower entries down one place
    rep #$20
    tya
    clc
    adc #6
    sta TMP
    sep #$20
    ldx #HS_SIZE - 1
@shift:
    cpx TMP
    bcc @shifted
    lda HS_TABLE - 6,x
    sta HS_TABLE,x
    dex
    bra @shift
@shifted:
    lda #'A'
    sta NAME
    sta NAME+1
    sta NAME+2
    stz ENTRY_POS
    lda #3
    sta MODE
    jsr clear_text
    ldx #entry_text
    jsr print_list
    jsr draw_name
@wait:
    rts

mode_name_entry:
    ; either pad may type the name
    lda PAD_NEW+1
    ora PAD_NEW+3
    sta TMP+14
    lda PAD_NEW
    ora PAD_NEW+2
    sta TMP+15
    rep #$20
    lda ENTRY_POS
    and #$00FF
    tax
    sep #$20
    lda TMP+14
    and #BTN_HI_UP
    beq @not_up
    lda NAME,x
    inc a
    cmp #'Z' + 1
    bcc @up_ok
    lda #'A'
@up_ok:
    sta NAME,x
    lda #SFX_LETTER
    jsr spc_command
@not_up:
    lda TMP+14
    and #BTN_HI_DOWN
    beq @not_down
    lda NAME,x
    dec a
    cmp #'A'
    bcs @down_ok
    lda #'Z'
@down_ok:
    sta NAME,x
    lda #SFX_LETTER
    jsr spc_command
@not_down:
    lda TMP+14
    and #BTN_HI_B
    beq @not_back
    lda ENTRY_POS
    beq @not_back
    dec ENTRY_POS
@not_back:
    lda TMP+15
    and #BTN_LO_A
    beq @show
    inc ENTRY_POS
    lda ENTRY_POS
    cmp #3
    bcc @show
    ; the name is complete: into the table and battery RAM
    rep #$20
    lda ENTRY_RANK
    and #$00FF
    asl
    sta TMP
    asl
    clc
    adc TMP
    tax
    sep #$20
    lda NAME
    sta HS_TABLE,x
    lda NAME+1
    sta HS_TABLE+1,x
    lda NAME+2
    sta HS_TABLE+2,x
    lda SCORE
    sta HS_TABLE+3,x
    lda SCORE+1
    sta HS_TABLE+4,x
    lda SCORE+2
    sta HS_TABLE+5,x
    jsr save_scores
    jmp show_title
@show:
    jmp draw_name

draw_name:
    lda #ATTR_GOLD
    sta TMP+3
    text_at 14, 14
    lda NAME
    jsr put_char
    lda NAME+1
    jsr put_char
    lda NAME+2
    jsr put_char
    ; the cursor under the letter being chosen
    lda #ATTR_TEXT
    sta TMP+3
    text_at 14, 15
    ldx #$0000
@cursor:
    txa
    cmp ENTRY_POS
    beq @mark
    lda #' '
    bra @put
@mark:
    lda #'_'
@put:
    jsr put_char
    inx
    cpx #3
    bne @cursor
    lda #$01
    sta TEXT_DIRTY
    rts

; ---- sprites ---------------------------------------------------------------------------
build_oam:
    ; everything hidden below the picture, all sprites 16x16
    rep #$20
    ldx #$0000
    lda #$E000
@hide:
    sta OAM_SH,x
    stz OAM_SH+2,x
    inx
    inx
    inx
    inx
    cpx #512
    bne @hide
    lda #$AAAA
@size:
    sta OAM_SH,x
    inx
    inx
    cpx #544
    bne @size
    sep #$20
    ldy #$0000                  ; next OAM slot * 4
    ldx #$0000
@player:
    lda P_ACTIVE,x
    beq @next_player
    lda MODE
    cmp #1
    bne @next_player
    txa
    asl
    ora #$20
    sta TMP                     ; priority 2, palette = player
    lda P_X,x
    sta OAM_SH,y
    clc
    adc #16
    sta OAM_SH+4,y
    lda #BASKET_Y
    sta OAM_SH+1,y
    sta OAM_SH+5,y
    lda #0
    sta OAM_SH+2,y
    lda #2
    sta OAM_SH+6,y
    lda TMP
    sta OAM_SH+3,y
    sta OAM_SH+7,y
    rep #$20
    tya
    clc
    adc #8
    tay
    sep #$20
@next_player:
    inx
    cpx #2
    bne @player
    ldx #$0000
@object:
    lda OBJ_TYPE,x
    beq @next_object
    phx
    rep #$20
    and #$00FF
    tax
    sep #$20
    lda object_tile,x
    sta OAM_SH+2,y
    lda object_attr,x
    sta OAM_SH+3,y
    plx
    lda OBJ_X,x
    sta OAM_SH,y
    lda OBJ_YH,x
    sta OAM_SH+1,y
    iny
    iny
    iny
    iny
@next_object:
    inx
    cpx #OBJ_COUNT
    bne @object
    rts

object_tile:
    .byte 0, 4, 6, 8, 10
object_attr:
    .byte 0, $24, $26, $28, $28

; ---- texts and tables -------------------------------------------------------------------
magic:
    .byte "TALV"
default_scores:
    .byte "TAL", $50, $00, $00
    .byte "VOR", $40, $00, $00
    .byte "SNS", $30, $00, $00
    .byte "DSP", $20, $00, $00
    .byte "SPC", $10, $00, $00

title_text:
    .byte 9, 13, ATTR_GOLD, "HIGH SCORES", 0
    .byte 3, 22, ATTR_TEXT, "CATCH STARS - DODGE BOMBS", 0
    .byte 3, 24, ATTR_TEXT, "2 PLAYERS: START ON PAD 2", 0
    .byte $FF
press_start_text:
    .byte 10, 10, ATTR_TEXT, "PRESS START", 0
hud_text:
    .byte 2, 1, ATTR_TEXT, "SCORE", 0
    .byte 17, 1, ATTR_TEXT, "BEST", 0
    .byte 2, 2, ATTR_TEXT, "LIVES", 0
    .byte 17, 2, ATTR_TEXT, "LEVEL", 0
    .byte $FF
join1_text:
    .byte 5, 3, ATTR_TEXT, "P1: PRESS START TO JOIN", 0
join2_text:
    .byte 5, 3, ATTR_TEXT, "P2: PRESS START TO JOIN", 0
game_over_text:
    .byte 11, 12, ATTR_GOLD, "GAME OVER", 0
entry_text:
    .byte 8, 9, ATTR_GOLD, "NEW HIGH SCORE!", 0
    .byte 7, 11, ATTR_TEXT, "UP/DOWN: LETTER", 0
    .byte 7, 12, ATTR_TEXT, "A: NEXT   B: BACK", 0
    .byte $FF

; ---- header and vectors -------------------------------------------------------------------
.segment "HEADER"
    .res 16, 0                      ; $FFB0 extended header, unused
    .byte "TALVOR STAR CATCH    "   ; $FFC0 title, 21 bytes
    .byte $20                       ; LoROM
    .byte $02                       ; ROM, RAM and battery
    .byte $06                       ; 64 KiB
    .byte $01                       ; 2 KiB of battery RAM
    .byte $01                       ; North America
    .byte $00                       ; maker
    .byte $00                       ; version
    .word $FFFF, $0000              ; complement and checksum, set by demo_romfix
    .word 0, 0
    .word other_interrupt, other_interrupt, 0, nmi_handler, 0, other_interrupt
    .word 0, 0
    .word other_interrupt, 0, 0, 0, reset_handler, other_interrupt

; ---- bank 1: graphics and the sound driver -------------------------------------------------
.segment "BANK1"
zero_byte:
    .byte 0
bg_tiles:
    .incbin "bg_tiles.bin"
bg_tiles_end:
font_tiles:
    .incbin "font.bin"
font_tiles_end:
obj_tiles:
    .incbin "obj_tiles.bin"
obj_tiles_end:
bg1_map:
    .incbin "bg1_map.bin"
bg2_map:
    .incbin "bg2_map.bin"
logo_map:
    .incbin "logo_map.bin"
palette:
    .incbin "palette.bin"
hdma_sky:
    .incbin "hdma_sky.bin"
spc_image:
.include "spc_driver.inc"
spc_image_end = spc_image + (drv_end - SPC_LOAD)
