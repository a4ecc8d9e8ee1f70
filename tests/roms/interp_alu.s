; The ALU operations through all fourteen memory operand forms, in 8-bit and
; (for ADC, SBC, CMP, AND) 16-bit width; the shifts and INC/DEC through their
; four memory forms; and the index loads, compares and pushes the other
; programs do not reach. Every operand form resolves to a cell holding $5A
; (word $A55A).
.p816
.smart +
.include "header.inc"
.include "interp_results.inc"

.macro POKE addr, value
    lda #value
    sta f:addr
.endmacro

.macro ALU_ONE n, op, imm, operand
    sec
    clv
    lda #imm
    op operand
    SAVE_A n
    SAVE_P n
.endmacro

; Slots base .. base+13: dp, dp,X, (dp), (dp,X), (dp),Y, [dp], [dp],Y, abs,
; abs,X, abs,Y, long, long,X, sr,S, (sr,S),Y. X = Y = 4.
.macro ALU_MODES base, op, imm
    ALU_ONE base + 0, op, imm, {$40}
    ALU_ONE base + 1, op, imm, {$3C,x}
    ALU_ONE base + 2, op, imm, {($10)}
    ALU_ONE base + 3, op, imm, {($10,x)}
    ALU_ONE base + 4, op, imm, {($18),y}
    ALU_ONE base + 5, op, imm, {[$20]}
    ALU_ONE base + 6, op, imm, {[$24],y}
    ALU_ONE base + 7, op, imm, {$2040}
    ALU_ONE base + 8, op, imm, {$203C,x}
    ALU_ONE base + 9, op, imm, {$203C,y}
    ALU_ONE base + 10, op, imm, {f:$7E2040}
    ALU_ONE base + 11, op, imm, {f:$7E203C,x}
    ALU_ONE base + 12, op, imm, {$01,s}
    ALU_ONE base + 13, op, imm, {($03,s),y}
.endmacro

; Cell preset to $81, carry set, then the operation; slot gets the cell and P.
.macro RMW_ONE n, op, operand, cell
    POKE cell, $81
    sec
    op operand
    SAVE_P n
    lda f:cell
    SAVE_A n
.endmacro

.macro RMW_MODES base, op
    RMW_ONE base + 0, op, {$40}, $000040
    RMW_ONE base + 1, op, {$3C,x}, $000040
    RMW_ONE base + 2, op, {$2040}, $7E2040
    RMW_ONE base + 3, op, {$203C,x}, $7E2040
.endmacro

.segment "CODE"
reset_handler:
    clc
    xce
    rep #$30
    ldx #$1FF0
    txs
    lda #$0000
    tcd
    POKE $000040, $A55A
    POKE $7E2040, $A55A
    POKE $001FF1, $A55A         ; sr,S cell for S = $1FF0
    POKE $001FF3, $203C         ; (sr,S),Y pointer
    POKE $000010, $2040         ; (dp)
    POKE $000014, $2040         ; (dp,X)
    POKE $000018, $203C         ; (dp),Y
    POKE $000020, $2040         ; [dp] -> $7E:2040
    POKE $000024, $203C         ; [dp],Y -> $7E:203C + 4
    sep #$20
    POKE $000022, $7E
    POKE $000026, $7E
    lda #$7E
    pha
    plb
    ldx #$0004
    ldy #$0004
    rep #$20
    lda #$0000
    sep #$20

    ALU_MODES  0, ora, $C3
    ALU_MODES 14, and, $C3
    ALU_MODES 28, eor, $C3
    ALU_MODES 42, adc, $C3
    ALU_MODES 56, cmp, $C3
    ALU_MODES 70, sbc, $C3
    ALU_MODES 84, lda, $C3

    rep #$20
    ALU_MODES 100, adc, $3CC3
    ALU_MODES 114, sbc, $3CC3
    ALU_MODES 128, cmp, $3CC3
    ALU_MODES 142, and, $3CC3

    lda #$0000
    sep #$20
    RMW_MODES 160, asl
    RMW_MODES 164, lsr
    RMW_MODES 168, rol
    RMW_MODES 172, ror
    RMW_MODES 176, dec
    RMW_MODES 180, inc
    POKE $7E2040, $81
    lda #$0F
    sec
    tsb $2040
    SAVE_P 184
    lda f:$7E2040
    SAVE_A 184
    POKE $7E2040, $81
    lda #$0F
    sec
    trb $2040
    SAVE_P 185
    lda f:$7E2040
    SAVE_A 185

    ; Index loads, compares and pushes.
    rep #$20
    POKE $000040, $A55A
    POKE $7E2040, $A55A
    sep #$20
    ldy $40
    SAVE_Y 190
    ldx $40
    SAVE_X 191
    ldy $2040
    SAVE_Y 192
    ldx $2040
    SAVE_X 193
    ldx #$0004
    ldy $3C,x
    SAVE_Y 194
    ldy #$A55A
    clv
    cpy $2040
    SAVE_P 195
    ldx #$0000
    cpx $40
    SAVE_P 196
    lda #$C3
    clc
    bit $2040
    SAVE_P 189
    ldx #$1234
    phx
    ldx #$0000
    plx
    SAVE_X 197
    rep #$20
    lda #$4321
    tcd
    phd
    lda #$0000
    tcd
    pld
    tdc
    SAVE_A 198
    lda #$0000
    tcd
    sep #$20
    jml jml_target
    stp
jml_target:
    lda #$54
    SAVE_A 199

    FINISH

nmi_handler:
irq_handler:
cop_handler:
brk_handler:
    stp

lorom_header "INTERP ALU"
