; Decimal-mode ADC and SBC in both accumulator widths, then the same adds
; with the decimal flag clear and INC/DEC, which ignore it.
.p816
.smart +
.include "header.inc"
.include "interp_results.inc"

; Result slot n gets A, flag slot n gets P, with carry-in cin.
.macro CASE8 n, op, lhs, rhs, cin
    rep #$20
    lda #$0000                  ; B stays zero through the 8-bit operation
    sep #$20
  .if cin
    sec
  .else
    clc
  .endif
    lda #lhs
    op #rhs
    SAVE_A n
    SAVE_P n
.endmacro

.macro CASE16 n, op, lhs, rhs, cin
    rep #$20
  .if cin
    sec
  .else
    clc
  .endif
    lda #lhs
    op #rhs
    SAVE_A n
    SAVE_P n
.endmacro

.segment "CODE"
reset_handler:
    clc
    xce
    sep #$10
    sed

    CASE8   0, adc, $19, $28, 0
    CASE8   1, adc, $58, $46, 1
    CASE8   2, adc, $99, $01, 0
    CASE8   3, adc, $50, $50, 0
    CASE8   4, adc, $79, $00, 1
    CASE8   5, adc, $09, $09, 0
    CASE8   6, sbc, $46, $12, 1
    CASE8   7, sbc, $40, $13, 1
    CASE8   8, sbc, $32, $02, 0
    CASE8   9, sbc, $12, $21, 1
    CASE8  10, sbc, $00, $01, 1
    CASE8  11, sbc, $80, $01, 1

    CASE16 12, adc, $1234, $8766, 0
    CASE16 13, adc, $0999, $0001, 0
    CASE16 14, adc, $4999, $5000, 1
    CASE16 15, adc, $7999, $0001, 0
    CASE16 16, adc, $0019, $0081, 0
    CASE16 17, adc, $9999, $9999, 1
    CASE16 18, sbc, $1000, $0001, 1
    CASE16 19, sbc, $0000, $0001, 1
    CASE16 20, sbc, $5000, $2501, 0
    CASE16 21, sbc, $8000, $0001, 1
    CASE16 22, sbc, $1234, $1234, 1
    CASE16 23, sbc, $0100, $0099, 1

    ; Memory operands take the same path as immediates.
    rep #$20
    lda #$0456
    sta $10
    lda #$0544
    clc
    adc $10
    SAVE_A 24
    SAVE_P 24

    ; INC and DEC count in binary whatever D says.
    lda #$0000
    sep #$20
    lda #$09
    inc a
    SAVE_A 25
    lda #$10
    dec a
    SAVE_A 26

    cld
    CASE8  27, adc, $19, $28, 0
    CASE16 28, sbc, $1000, $0001, 1

    FINISH

nmi_handler:
irq_handler:
cop_handler:
brk_handler:
    stp

lorom_header "INTERP DECIMAL"
