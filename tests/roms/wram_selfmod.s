; A work-RAM routine that rewrites its own code while it runs. The reset
; code copies the routine to $7E:2100; after every frame interrupt the main
; loop calls it once with five values from a table. The routine writes each
; value into the operand of an LDA # further down itself, each in another
; way, and then runs that LDA:
;   1. a long store (the value comes in A);
;   2. a long indexed store;
;   3. a call to a ROM routine that does the store;
;   4. a one-byte block move (MVN) from the value in low RAM;
;   5. a store through a 24-bit pointer in the direct page.
; Each LDA's result is logged at LOG + 5 * call. A table row equal to the
; copied bytes leaves the code as it was; any other row rewrites one operand
; after the routine has started.
.p816
.include "header.inc"
.include "frame_init.inc"

ROUTINE = $7E2100
PTR = $20                       ; dp: 24-bit pointer to the fifth operand
V = $0110                       ; the five values of this call
LOGAT = $0118                   ; 16-bit: 5 * call
CALLNO = $011A                  ; 16-bit: calls made
LOG = $0200
CALLS = 12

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
    lda routine_image,x
    sta f:ROUTINE,x
    inx
    cpx #routine_image_end - routine_image
    bne copy
    .byte $C2, $20              ; rep #$20
    .a16
    lda #.loword(ROUTINE + (op5 - routine_image))
    sta PTR
    .byte $E2, $20              ; sep #$20
    .a8
    lda #$7E
    sta PTR + 2
    lda #$80
    sta $4200                   ; NMI on
main_loop:
    wai
    ldx CALLNO
    cpx #CALLS
    bcs main_loop
    .byte $C2, $20              ; rep #$20
    .a16
    txa
    asl a
    asl a
    clc
    adc CALLNO
    sta LOGAT
    tax
    .byte $E2, $20              ; sep #$20
    .a8
    ldy #$0000
take_values:
    lda params,x
    sta V,y
    inx
    iny
    cpy #5
    bne take_values
    ldx CALLNO
    inx
    stx CALLNO
    lda V
    jsl ROUTINE
    bra main_loop

; One row per call. $11 $22 $33 $44 $55 are the operands as copied.
params:
    .byte $11, $22, $33, $44, $55   ; 0: runs as copied
    .byte $01, $22, $33, $44, $55   ; 1: long store
    .byte $11, $22, $33, $44, $55   ; 2: puts the operand back
    .byte $11, $02, $33, $44, $55   ; 3: indexed store
    .byte $11, $22, $33, $44, $55
    .byte $11, $22, $03, $44, $55   ; 5: a called routine's store
    .byte $11, $22, $33, $44, $55
    .byte $11, $22, $33, $04, $55   ; 7: block move
    .byte $11, $22, $33, $44, $55
    .byte $11, $22, $33, $44, $05   ; 9: store through a pointer
    .byte $11, $22, $33, $44, $55
    .byte $11, $22, $33, $44, $55   ; 11: runs as copied

; Stores the third value into the routine's third operand.
patch3:
    lda V + 2
    sta f:ROUTINE + (op3 - routine_image)
    rtl

; Runs from $7E:2100 with 8-bit A and 16-bit index; A holds the first value.
routine_image:
    sta f:ROUTINE + (op1 - routine_image)
op1 = * + 1
    lda #$11
    ldy LOGAT
    sta LOG,y
    lda V + 1
    ldx #op2 - routine_image
    sta f:ROUTINE,x
op2 = * + 1
    lda #$22
    sta LOG + 1,y
    jsl patch3
op3 = * + 1
    lda #$33
    sta LOG + 2,y
    phb
    phy
    .byte $C2, $20              ; rep #$20
    .a16
    lda #$0000                  ; one byte
    ldx #V + 3
    ldy #.loword(ROUTINE + (op4 - routine_image))
    .byte $54, $7E, $00         ; mvn from bank $00 to bank $7E
    .byte $E2, $20              ; sep #$20
    .a8
    ply
    plb
op4 = * + 1
    lda #$44
    sta LOG + 3,y
    lda V + 4
    sta [PTR]
op5 = * + 1
    lda #$55
    sta LOG + 4,y
    rtl
routine_image_end:

    ACK_ONLY_HANDLERS

lorom_header "WRAM SELFMOD"
