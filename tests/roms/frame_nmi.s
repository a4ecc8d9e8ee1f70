; NMI once per frame, WAI in the main loop, $4210 read-to-clear.
;   $0010 NMI count (16-bit)     $0012 main-loop passes after WAI (16-bit)
;   $0020 first $4210 read in the NMI handler, $0021 the second one
.p816
.include "header.inc"
.include "frame_init.inc"

NMI_COUNT  = $0010
MAIN_LOOPS = $0012
RD4210_A   = $0020
RD4210_B   = $0021

.segment "CODE"
reset_handler:
    FRAME_INIT
    lda #$80
    sta $4200                   ; NMI on
main_loop:
    wai
    .byte $C2, $20              ; rep #$20
    .a16
    inc MAIN_LOOPS
    .byte $E2, $20              ; sep #$20
    .a8
    bra main_loop

nmi_handler:
    php
    SAVE_REGS
    inc NMI_COUNT
    .byte $E2, $20              ; sep #$20
    .a8
    lda $4210
    sta RD4210_A
    lda $4210
    sta RD4210_B
    RESTORE_REGS
    plp
    rti

irq_handler:
cop_handler:
brk_handler:
    rti

lorom_header "FRAME NMI"
