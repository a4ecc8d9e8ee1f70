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

.include "text.inc"
.include "scores.inc"
.include "play.inc"
.include "entry.inc"
.include "sprites.inc"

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
