; Counts the frames in which player 1 holds A, for scripted runs of the
; player: $0060 (8-bit) goes up once per NMI while A is held.
.p816
.include "header.inc"
.include "frame_init.inc"

A_FRAMES = $0060

.segment "CODE"
reset_handler:
    FRAME_INIT
    stz A_FRAMES
    lda #$81
    sta $4200                   ; NMI and automatic joypad read on
main_loop:
    wai
    bra main_loop

nmi_handler:
    php
    SAVE_REGS
    .byte $E2, $20              ; sep #$20
    .a8
    lda $4210
wait_read:
    lda $4212
    and #$01
    bne wait_read
    lda $4218                   ; JOY1L: A is bit 7
    bpl no_a
    inc A_FRAMES
no_a:
    RESTORE_REGS
    plp
    rti

irq_handler:
cop_handler:
brk_handler:
    rti

lorom_header "PLAYER COUNTER"
