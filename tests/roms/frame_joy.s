; Automatic joypad read. The NMI handler waits while $4212 reports the read
; busy, counting the polls, then copies the four result registers.
;   $0050 busy polls in the last NMI (16-bit)   $0052 $4218-$421B as read
;   $0058 $4212 at the first poll of the last NMI
.p816
.include "header.inc"
.include "frame_init.inc"

BUSY_POLLS = $0050
JOY_COPY   = $0052
FIRST_4212 = $0058

.segment "CODE"
reset_handler:
    FRAME_INIT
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
    ldx #$0000
    lda $4212
    sta FIRST_4212
busy:
    lda $4212
    and #$01
    beq done
    inx
    bra busy
done:
    stx BUSY_POLLS
    .byte $C2, $20              ; rep #$20
    .a16
    lda $4218
    sta JOY_COPY
    lda $421A
    sta JOY_COPY + 2
    RESTORE_REGS
    plp
    rti

irq_handler:
cop_handler:
brk_handler:
    rti

lorom_header "FRAME JOY"
