; MVN and MVP: forward and backward copies, a one-byte move, the overlapping
; fill idiom, 8-bit index wrap, a count taken from all of C with 8-bit A, and
; an NMI in the middle of a move that resumes the move after RTI.
.p816
.smart +
.include "header.inc"
.include "interp_results.inc"

NMI_COUNT = $000FE8
NMI_X     = $000FEA

.macro POKE addr, value
    lda #value
    sta f:addr
.endmacro

.segment "CODE"
reset_handler:
    clc
    xce
    rep #$30
    ldx #$1FFF
    txs
    sep #$20
    ldx #$0000
fill:
    txa
    clc
    adc #$40
    sta f:$011000,x             ; $01:1000.. = $40, $41, ...
    inx
    cpx #$0010
    bne fill

    rep #$20
    lda #$000F
    ldx #$1000
    ldy #$2000
    mvn #$01, #$02
    SAVE_A 0
    SAVE_X 1
    SAVE_Y 2
    sep #$20
    phb
    pla
    SAVE_A 3

    rep #$30
    lda #$000F
    ldx #$100F
    ldy #$300F
    mvp #$01, #$03
    SAVE_A 4
    SAVE_X 5
    SAVE_Y 6

    lda #$0000
    ldx #$1005
    ldy #$4000
    mvn #$01, #$04              ; count 0: exactly one byte
    SAVE_A 7
    SAVE_X 8

    sep #$20
    POKE $055000, $77
    rep #$20
    lda #$0007
    ldx #$5000
    ldy #$5001
    mvn #$05, #$05              ; each byte copies the one before: fill

    sep #$30
    POKE $0100FE, $A0
    POKE $0100FF, $A1
    POKE $010000, $A2
    POKE $010001, $A3
    rep #$20
    lda #$0003
    ldx #$FE
    ldy #$10
    mvn #$01, #$06              ; X wraps $FF -> $00 with 8-bit index
    SAVE_X 9
    SAVE_Y 10

    rep #$30
    lda #$0101
    sep #$20                    ; 8-bit A: the count is still all of C
    ldx #$8000
    ldy #$0000
    mvn #$00, #$08              ; $102 bytes of this program
    SAVE_X 11
    SAVE_A 12

    ; An NMI two bytes into a ten-byte move.
    rep #$30
    ldx #$1000
    ldy #$9000
    sep #$20
    lda #4
    sta f:REQ_COUNT
    lda #1
    sta f:REQ_NOW
    rep #$20
    lda #$0009
    mvn #$01, #$09
    SAVE_X 13
    SAVE_A 14

    FINISH

nmi_handler:
    php
    rep #$30
    pha
    txa
    sta f:NMI_X
    lda f:NMI_COUNT
    inc a
    sta f:NMI_COUNT
    pla
    plp
    rti

irq_handler:
cop_handler:
brk_handler:
    stp

lorom_header "INTERP BLOCKMOVE"
