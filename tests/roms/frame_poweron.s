; Timing from power-on as the program itself sees it, through the counter
; latch ($2137, then $213D and $213C twice each):
;   $0040 line, $0042 dot of the latch right after start-up
;   $0044 line, $0046 dot when $2140/$2141 first read $AA/$BB (the audio
;         unit's boot ROM is ready)
;   $0048 line, $004A dot at the first NMI handler entry, $004C NMI count
.p816
.include "header.inc"
.include "frame_init.inc"

START_V   = $0040
START_H   = $0042
IPL_V     = $0044
IPL_H     = $0046
NMI_V     = $0048
NMI_H     = $004A
NMI_COUNT = $004C

.segment "CODE"
reset_handler:
    FRAME_INIT                  ; 8-bit A, 16-bit index
    jsr latch
    stx START_V
    sty START_H
wait_ipl:
    ldx $2140
    cpx #$BBAA
    bne wait_ipl
    jsr latch
    stx IPL_V
    sty IPL_H
    lda #$80
    sta $4200                   ; NMI on
main_loop:
    wai
    bra main_loop

; Latches the beam position: X = line, Y = dot (8-bit A, 16-bit index).
latch:
    lda $2137
    lda $213D
    xba
    lda $213D
    and #$01
    xba
    tax
    lda $213C
    xba
    lda $213C
    and #$01
    xba
    tay
    rts

nmi_handler:
    php
    SAVE_REGS
    .byte $E2, $20              ; sep #$20
    .a8
    lda $4210
    ldx NMI_COUNT
    bne counted
    jsr latch
    stx NMI_V
    sty NMI_H
counted:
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

lorom_header "FRAME POWER ON"
