; Code in work RAM run through the low-RAM mirror. The reset code copies
; two routines into $7E:0300 and $7E:0340; after every frame interrupt the
; main loop calls the first as $00:0300 (JSR in bank $00) and the second as
; $80:0340 (JSL to bank $80), each with a value from a table.
;   $0300: writes A into the operand of its own LDA # (through the mirror,
;          a bank-$00 store) and adds that operand to SUM_A;
;   $0340: adds A to SUM_B.
; Each call's results are logged at LOG + 2 * call.
.p816
.include "header.inc"
.include "frame_init.inc"

SUM_A = $0100
SUM_B = $0101
CALLNO = $0102                  ; 16-bit: calls made
LOG = $0200
CALLS = 8

.segment "CODE"
reset_handler:
    FRAME_INIT
    ldx #$0000
clear:
    stz $0100,x
    stz LOG,x
    inx
    cpx #$0100
    bne clear
    ldx #$0000
copy:
    lda image_a,x
    sta $0300,x
    lda image_b,x
    sta $0340,x
    inx
    cpx #$0020
    bne copy
    lda #$80
    sta $4200                   ; NMI on
main_loop:
    wai
    ldx CALLNO
    cpx #CALLS
    bcs main_loop
    lda params,x
    jsr $0300
    ldx CALLNO
    lda params,x
    eor #$5A
    jsl $800340
    .byte $C2, $20              ; rep #$20
    .a16
    lda CALLNO
    asl a
    tax
    .byte $E2, $20              ; sep #$20
    .a8
    lda SUM_A
    sta LOG,x
    lda SUM_B
    sta LOG + 1,x
    ldx CALLNO
    inx
    stx CALLNO
    bra main_loop

; $11 is the operand as copied; another value rewrites it while the
; routine runs.
params:
    .byte $11, $11, $07, $11, $11, $30, $11, $11

; Runs from $00:0300 with 8-bit A; A holds the value.
image_a:
    sta $0304                   ; the LDA's operand, through the mirror
    lda #$11
    clc
    adc SUM_A
    sta SUM_A
    rts
    .res 32 - (* - image_a), $EA

; Runs from $80:0340 with 8-bit A.
image_b:
    clc
    adc SUM_B
    sta SUM_B
    rtl
    .res 32 - (* - image_b), $EA

    ACK_ONLY_HANDLERS

lorom_header "WRAM LOWMIRROR"
