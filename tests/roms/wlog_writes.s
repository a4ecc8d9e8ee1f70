; Known stores from known routines, for the write logs.
;   main loop, after each WAI:  $0300 <- $A5, $0400 <- $11, $7E:0310 <- $5A (long store)
;   NMI handler:                $0500 NMI count (INC), then $0320 <- count,
;                               $0330 <- $1234 (16-bit A), $0340 <- count
; The handler pushes nothing, so its stores are exactly these five bytes.
.p816
.include "header.inc"
.include "frame_init.inc"

NMI_COUNT = $0500

.segment "CODE"
reset_handler:
    FRAME_INIT
    lda #$80
    sta $4200                   ; NMI on
main_loop:
    wai
    lda #$A5
    sta $0300
    lda #$11
    sta $0400
    lda #$5A
    sta $7E0310
    bra main_loop

nmi_handler:
    .byte $E2, $20              ; sep #$20
    .a8
    inc NMI_COUNT
    lda NMI_COUNT
    sta $0320
    .byte $C2, $20              ; rep #$20
    .a16
    lda #$1234
    sta $0330
    .byte $E2, $20              ; sep #$20
    .a8
    lda NMI_COUNT
    sta $0340
    lda $4210
    rti

irq_handler:
cop_handler:
brk_handler:
    rti

lorom_header "WLOG WRITES"
