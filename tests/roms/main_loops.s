; A main thread that never waits: an outer loop around a short inner loop,
; counting outer rounds in a 16-bit word. Both loop heads are places where
; generated code hands the main thread back to the frame driver, thousands
; of times a frame; the count shows how much of each frame the main thread
; really ran.
;   $0100-$0101  outer rounds so far
.p816
.include "header.inc"
.include "frame_init.inc"

COUNT = $0100

.segment "CODE"
reset_handler:
    FRAME_INIT
    stz COUNT
    stz COUNT + 1
    lda #$80
    sta $4200                   ; NMI on
outer:
    ldy #$0003
inner:
    dey
    bne inner
    inc COUNT
    bne outer
    inc COUNT + 1
    bra outer

    ACK_ONLY_HANDLERS

lorom_header "MAIN LOOPS"
