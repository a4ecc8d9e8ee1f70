; Timer IRQs. The harness puts the setup into work RAM before the first
; frame: $0030 = $4200 value, $0032/$0034 = H and V timer (16-bit).
; The main loop waits with I clear; the handler counts, latches the beam
; position and reads $4211 twice.
;   $0040 IRQ count (16-bit)   $0044/$0046 H/V counter at the last IRQ
;   $0048 first $4211 read     $0049 second $4211 read
;   $004A V counter at the first IRQ of the run
.p816
.include "header.inc"
.include "frame_init.inc"

NMITIMEN  = $0030
HTIME     = $0032
VTIME     = $0034
IRQ_COUNT = $0040
HCOUNT    = $0044
VCOUNT    = $0046
RD4211_A  = $0048
RD4211_B  = $0049
FIRST_V   = $004A

.segment "CODE"
reset_handler:
    FRAME_INIT
    .byte $C2, $20              ; rep #$20
    .a16
    lda HTIME
    sta $4207                   ; $4207/$4208
    lda VTIME
    sta $4209                   ; $4209/$420A
    lda #$FFFF
    sta FIRST_V
    .byte $E2, $20              ; sep #$20
    .a8
    lda NMITIMEN
    sta $4200
    cli
main_loop:
    wai
    bra main_loop

irq_handler:
    bit $2137                   ; latch the beam position first
    php
    SAVE_REGS
    .byte $E2, $20              ; sep #$20
    .a8
    lda $213C
    sta HCOUNT
    lda $213C
    and #$01
    sta HCOUNT + 1
    lda $213D
    sta VCOUNT
    lda $213D
    and #$01
    sta VCOUNT + 1
    lda $4211
    sta RD4211_A
    lda $4211
    sta RD4211_B
    .byte $C2, $20              ; rep #$20
    .a16
    inc IRQ_COUNT
    lda FIRST_V
    cmp #$FFFF
    bne :+
    lda VCOUNT
    sta FIRST_V
:   RESTORE_REGS
    plp
    rti

nmi_handler:
cop_handler:
brk_handler:
    rti

lorom_header "FRAME IRQ"
