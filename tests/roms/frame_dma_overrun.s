; A general DMA longer than a frame at start-up: two 64 KiB transfers into
; VRAM back to back (about 2.9 frames), so the first frame runs past the
; V-blanks of frames 1, 2 and 3. Then NMI on and an idle loop.
;   $0010 NMI count (16-bit)
.p816
.include "header.inc"
.include "frame_init.inc"

NMI_COUNT = $0010

.segment "CODE"
reset_handler:
    FRAME_INIT                  ; 8-bit A, 16-bit index
    lda #$80
    sta $2100                   ; forced blank
    sta $2115
    ldx #$0000
    stx $2116
    lda #$09                    ; fixed source, two registers
    sta $4300
    lda #$18                    ; $2118/$2119
    sta $4301
    ldx #.loword(zero)
    stx $4302
    stz $4304
    ldx #$0000
    stx $4305                   ; count 0: 65,536 bytes
    lda #$01
    sta $420B
    sta $420B                   ; the count is 0 again: another 65,536
    lda #$80
    sta $4200                   ; NMI on
idle:
    wai
    bra idle

nmi_handler:
    php
    SAVE_REGS
    .byte $E2, $20              ; sep #$20
    .a8
    lda $4210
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

zero:
    .byte 0

lorom_header "FRAME DMA OVERRUN"
