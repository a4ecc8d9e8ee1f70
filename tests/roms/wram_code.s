; Code in work RAM: the reset code copies a small routine to $7E:2000,
; calls it three times, rewrites its immediate operand (self-modifying
; code) and calls it twice more. Results:
;   $0100  sum: 3 x $11, then 2 x $05 = $3D
;   $0101  $A5 once everything ran
; The main loop then waits for the frame interrupt for ever.
.p816
.include "header.inc"
.include "frame_init.inc"

SUM = $0100
DONE = $0101
ROUTINE = $7E2000

.segment "CODE"
reset_handler:
    FRAME_INIT
    stz SUM
    stz DONE
    ldx #$0000
copy:
    lda routine_image,x
    sta f:ROUTINE,x
    inx
    cpx #routine_image_end - routine_image
    bne copy
    jsl ROUTINE
    jsl ROUTINE
    jsl ROUTINE
    lda #$05
    sta f:ROUTINE + 1           ; the LDA's operand
    jsl ROUTINE
    jsl ROUTINE
    lda #$A5
    sta DONE
    lda #$80
    sta $4200                   ; NMI on
main_loop:
    wai
    bra main_loop

; Runs from $7E:2000 (8-bit A): SUM += the immediate.
routine_image:
    lda #$11
    clc
    adc SUM
    sta SUM
    rtl
routine_image_end:

    ACK_ONLY_HANDLERS

lorom_header "WRAM CODE"
