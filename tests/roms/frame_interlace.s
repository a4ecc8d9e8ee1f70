; Which interlace field a frame shows, against what the program reads in
; $213F bit 7. Mode 5 with interlace: BG1 tiles whose even rows are colour 1
; (red) and odd rows colour 2 (green), so every line of a field shows one
; colour, red for field 0 and green for field 1.
;   $0050 field read in the NMI handler (V-blank after the frame just shown)
;   $0052 NMI count
;   $0054 field read once the next frame has begun (V-blank over)
.p816
.include "header.inc"
.include "frame_init.inc"

FIELD_VBLANK  = $0050
NMI_COUNT     = $0052
FIELD_VISIBLE = $0054

.segment "CODE"
reset_handler:
    FRAME_INIT                  ; 8-bit A, 16-bit index
    lda #$80
    sta $2100                   ; forced blank while VRAM is filled
    lda #$80
    sta $2115                   ; VRAM address steps after the high byte
    ldx #$0000
    stx $2116
    ldx #1024                   ; BG1 map at word 0: every entry tile 0
clear_map:
    stz $2118
    stz $2119
    dex
    bne clear_map
    ldx #$1000                  ; BG1 characters at word $1000: tiles 0 and 1
    stx $2116
    ldy #2
tile:
    ldx #4
rows:
    lda #$FF                    ; even row: plane 0 set, colour 1
    sta $2118
    stz $2119
    stz $2118                   ; odd row: plane 1 set, colour 2
    lda #$FF
    sta $2119
    dex
    bne rows
    ldx #8                      ; planes 2 and 3 clear
planes23:
    stz $2118
    stz $2119
    dex
    bne planes23
    dey
    bne tile
    stz $2121                   ; colours 0-2: black, red, green
    stz $2122
    stz $2122
    lda #$1F
    sta $2122
    stz $2122
    lda #$E0
    sta $2122
    lda #$03
    sta $2122
    lda #$05
    sta $2105                   ; mode 5
    stz $2107                   ; BG1 map at 0, 32x32
    lda #$01
    sta $210B                   ; BG1 characters at $1000
    sta $212C                   ; BG1 on the main screen
    sta $212D                   ; and on the sub screen
    sta $2133                   ; interlace
    lda #$0F
    sta $2100
    lda #$80
    sta $4200                   ; NMI on
main_loop:
    wai
wait_vblank_end:
    lda $4212
    bmi wait_vblank_end
    lda $213F
    and #$80
    sta FIELD_VISIBLE
    bra main_loop

nmi_handler:
    php
    SAVE_REGS
    .byte $E2, $20              ; sep #$20
    .a8
    lda $4210
    lda $213F
    and #$80
    sta FIELD_VBLANK
    .byte $C2, $20              ; rep #$20
    .a16
    inc NMI_COUNT
    RESTORE_REGS
    plp
    rti

irq_handler:
cop_handler:
brk_handler:
    rti

lorom_header "FRAME INTERLACE"
