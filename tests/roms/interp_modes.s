; Every data addressing mode in native mode: 8- and 16-bit loads and stores,
; bank carries, direct-page wrap, stack-relative forms, read-modify-write,
; BIT, compares, binary arithmetic, transfers and the push-effective-address
; instructions. Slot numbers are listed in the test's tables.
.p816
.smart +
.include "header.inc"
.include "interp_results.inc"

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
    lda #$0000
    tcd

    ; ---- Data for the loads.
    sep #$20
    POKE $000010, $11
    POKE $000011, $00
    POKE $001010, $22
    POKE $010010, $EE           ; where a missing bank-0 wrap would read
    POKE $7E2000, $33
    POKE $7E2001, $44
    POKE $7E2002, $55
    POKE $7F0000, $66
    POKE $7F0001, $99
    POKE $7F0100, $77
    POKE $7F0101, $88
    POKE $7EFFFF, $12
    POKE $00FFFF, $AB
    POKE $000000, $CD
    POKE $010000, $EF
    POKE $000032, $7F
    POKE $000036, $7E
    rep #$20
    POKE $000020, $2000         ; (dp) pointer
    POKE $000024, $2001         ; (dp,X) pointer for X = 4
    POKE $000026, $FFFF         ; (dp),Y pointer that carries into the next bank
    POKE $000030, $0100         ; [dp] -> $7F:0100
    POKE $000034, $FFFF         ; [dp] -> $7E:FFFF
    sep #$20
    lda #$7E
    pha
    plb

    ; ---- 8-bit loads (B kept zero).
    rep #$20
    lda #$0000
    sep #$20
    lda $10                     ; dp
    SAVE_A 0
    rep #$20
    lda #$1000
    tcd
    lda #$0000
    sep #$20
    lda $10                     ; dp with D = $1000
    SAVE_A 1
    ldx #$0005
    lda $0B,x                   ; dp,X
    SAVE_A 2
    rep #$20
    lda #$FFF0
    tcd
    lda #$0000
    sep #$20
    ldx #$0020
    lda $00,x                   ; dp,X wraps inside bank 0
    SAVE_A 3
    rep #$20
    lda #$0000
    tcd
    sep #$20
    ldx #$0004
    lda ($20)
    SAVE_A 4
    lda ($20,x)
    SAVE_A 5
    ldy #$0002
    lda ($20),y
    SAVE_A 6
    ldy #$0001
    lda ($26),y                 ; carries into bank $7F
    SAVE_A 7
    lda [$30]
    SAVE_A 8
    lda [$30],y
    SAVE_A 9
    ldy #$0002
    lda [$34],y                 ; carries into bank $7F
    SAVE_A 10
    lda $2000
    SAVE_A 11
    ldx #$0001
    lda $2000,x
    SAVE_A 12
    lda $FFFF,x                 ; carries into bank $7F
    SAVE_A 13
    lda $2000,y
    SAVE_A 14
    lda f:$7F0100
    SAVE_A 15
    lda f:$7F0100,x
    SAVE_A 16
    lda #$5A
    pha
    lda #$00
    lda $01,s
    SAVE_A 17
    pla
    pea $2000
    lda ($01,s),y               ; Y = 2
    SAVE_A 18
    ply
    ldy #$0002
    ldx $0E,y                   ; LDX dp,Y, 16-bit
    SAVE_X 19
    ldx #$0001
    ldy $1FFF,x                 ; LDY abs,X, 16-bit
    SAVE_Y 20
    ldy #$0001
    ldx $2000,y                 ; LDX abs,Y
    SAVE_X 21

    ; ---- 16-bit loads across bank and bank-0 edges.
    rep #$20
    lda f:$7EFFFF
    SAVE_A 22
    lda $FFFF
    SAVE_A 23
    lda #$FF00
    tcd
    lda $FF                     ; $00:FFFF then $00:0000
    SAVE_A 24
    lda #$0000
    tcd
    lda #$BEEF
    pha
    lda #$0000
    lda $01,s
    SAVE_A 25
    pla

    ; ---- Stores.
    POKE $000028, $4000         ; (dp,X) pointer for X = 8
    POKE $00002A, $4010         ; (dp) pointer
    sep #$20
    ldx #$0003
    ldy #$0003
    lda #$A1
    sta $10,x                   ; $00:0013
    lda #$A2
    sta ($20),y                 ; $7E:2003
    lda #$A3
    sta [$30],y                 ; $7F:0103
    lda #$A4
    sta $3000,x                 ; $7E:3003
    lda #$A5
    sta f:$7F3000,x             ; $7F:3003
    lda #$A6
    sta $3100,y                 ; $7E:3103
    lda #$A7
    sta ($2A)                   ; $7E:4010
    ldx #$0008
    lda #$A8
    sta ($20,x)                 ; $7E:4000
    lda #$A9
    sta $5000                   ; $7E:5000
    lda #$AA
    sta f:$7F5000
    lda #$AD
    sta [$30]                   ; $7F:0100
    pea $6000
    ldy #$0001
    lda #$AC
    sta ($01,s),y               ; $7E:6001
    ply
    lda #$00
    pha
    lda #$AB
    sta $01,s
    lda #$00
    pla
    SAVE_A 26
    rep #$20
    lda #$C1C2
    sta f:$7EFFFF               ; carries into $7F:0000
    lda #$FF00
    tcd
    lda #$D1D2
    sta $FF                     ; $00:FFFF then $00:0000
    lda #$0000
    tcd
    lda #$FFFF
    sta $40
    sta $42
    sta $44
    sta $7000
    sta $7002
    sta $7004
    ldx #$0002
    stz $40                     ; 16-bit: $40, $41
    stz $42,x                   ; $44, $45
    stz $7000                   ; $7E:7000, 7001
    stz $7002,x                 ; $7E:7004, 7005
    sep #$20
    stz $43                     ; 8-bit: $43 only
    sep #$10
    ldx #$B1
    ldy #$B2
    stx $50
    sty $51
    stx $6100
    sty $6101
    ldy #$02
    stx $50,y                   ; $52
    ldx #$03
    ldy #$B2
    sty $50,x                   ; $53
    rep #$10
    ldx #$C3C4
    stx $54                     ; 16-bit
    ldy #$C5C6
    sty $6102

    ; ---- Read-modify-write, 8-bit (P: m = 1, x = 0, I = 1 -> $24 base).
    POKE $000060, $81
    POKE $000061, $81
    POKE $000062, $80
    POKE $000063, $01
    POKE $000064, $7F
    POKE $000065, $00
    POKE $000066, $FF
    POKE $7E7000, $40
    POKE $7E7002, $01
    POKE $000068, $F0
    POKE $000069, $3C
    asl $60
    SAVE_P 30
    lsr $61
    SAVE_P 31
    sec
    rol $62
    SAVE_P 32
    clc
    ror $63
    SAVE_P 33
    clc
    inc $64
    SAVE_P 34
    clc
    dec $65
    SAVE_P 35
    clc
    asl $7000
    SAVE_P 36
    ldx #$0002
    clc
    inc $64,x                   ; $66
    SAVE_P 37
    clc
    dec $7000,x                 ; $7E:7002
    SAVE_P 38
    lda #$0F
    tsb $68
    SAVE_P 39
    lda #$0F
    trb $69
    SAVE_P 40

    ; ---- Read-modify-write, 16-bit (base $04).
    rep #$20
    POKE $000070, $4001
    POKE $000072, $0001
    POKE $000074, $8000
    POKE $000076, $0001
    POKE $000078, $00FF
    POKE $00007A, $0000
    POKE $00007C, $FF00
    POKE $00007E, $F00F
    asl $70
    SAVE_P 41
    lsr $72
    SAVE_P 42
    sec
    rol $74
    SAVE_P 43
    sec
    ror $76
    SAVE_P 44
    clc
    inc $78
    SAVE_P 45
    clc
    dec $7A
    SAVE_P 46
    lda #$00FF
    tsb $7C
    SAVE_P 47
    lda #$FF00
    trb $7E
    SAVE_P 48
    inc $FFFF                   ; word at $7E:FFFF/$7F:0000: $C1C2 -> $C1C3

    ; ---- Accumulator shifts.
    sep #$20
    lda #$81
    asl a
    SAVE_A 49
    SAVE_P 49
    rep #$20
    lda #$8000
    lsr a
    SAVE_A 50
    SAVE_P 50
    sec
    lda #$4000
    rol a
    SAVE_A 51
    SAVE_P 51
    clc
    lda #$0001
    ror a
    SAVE_A 52
    SAVE_P 52
    clc
    lda #$FFFF
    inc a
    SAVE_A 53
    SAVE_P 53

    ; ---- BIT.
    sep #$20
    POKE $000080, $C0
    lda #$01
    bit $80
    SAVE_P 54
    lda #$81
    bit #$01                    ; only Z; N from LDA and V from before stay
    SAVE_P 55
    rep #$20
    POKE $000082, $4000
    lda #$0001
    bit $82
    SAVE_P 56
    sep #$20
    POKE $7E7012, $80
    POKE $000086, $40
    ldx #$0002
    lda #$80
    bit $7010,x
    SAVE_P 57
    lda #$40
    bit $84,x
    SAVE_P 58

    ; ---- Compares.
    lda #$40
    cmp #$41
    SAVE_P 59
    cmp #$40
    SAVE_P 60
    rep #$30
    ldx #$8000
    cpx #$7FFF
    SAVE_P 61
    POKE $000088, $1234
    ldy #$1234
    cpy $88
    SAVE_P 62
    POKE $7E7020, $0001
    ldx #$0000
    cpx $7020
    SAVE_P 63
    sep #$10
    ldy #$05
    cpy #$06
    SAVE_P 64

    ; ---- Binary arithmetic (x = 1 from here: base $34 / $14).
    rep #$20
    lda #$0000
    sep #$20
    clc
    lda #$7F
    adc #$01
    SAVE_A 65
    SAVE_P 65
    sec
    lda #$80
    sbc #$01
    SAVE_P 66
    rep #$20
    clc
    lda #$7FFF
    adc #$0001
    SAVE_A 67
    SAVE_P 67
    sec
    lda #$0000
    sbc #$0001
    SAVE_A 68
    SAVE_P 68
    clc
    lda #$FFFF
    adc #$0001
    SAVE_P 69
    lda #$F00F
    ora #$0FF0
    SAVE_A 70
    and #$1234
    SAVE_A 71
    eor #$FFFF
    SAVE_A 72

    ; ---- Transfers.
    rep #$30
    lda #$1234
    tax
    sep #$10                    ; clears X's high byte
    SAVE_X 73
    rep #$10
    sep #$20
    lda #$56                    ; A = $1256
    tax                         ; 16-bit X takes all of A
    SAVE_X 74
    rep #$20
    lda #$ABCD
    sep #$20
    ldx #$0077
    txa                         ; 8-bit A keeps B
    SAVE_A 75
    rep #$30
    lda #$1234
    xba
    SAVE_A 76
    lda #$8000
    xba
    SAVE_P 77
    lda #$00FF
    xba
    SAVE_P 78
    lda #$4321
    tcd
    lda #$0000
    tdc
    SAVE_A 79
    lda #$0000
    tcd
    tsc
    SAVE_A 80
    ldx #$2222
    txy
    SAVE_Y 81
    lda #$1E00
    tcs
    tsx
    SAVE_X 82
    ldx #$1FFF
    txs
    sep #$20
    tsc                         ; all 16 bits whatever m says
    SAVE_A 83

    ; ---- Push effective address, bank and direct-page pushes.
    rep #$30
    pea $BEEF
    pla
    SAVE_A 84
    POKE $00008A, $CAFE
    pei ($8A)
    pla
    SAVE_A 85
    per per_target
per_target:
    pla
    sec
    sbc #per_target
    SAVE_A 86
    lda #$0000
    sep #$20
    phb
    pla
    SAVE_A 87
    lda #$12
    pha
    plb
    phb
    pla
    SAVE_A 88
    lda #$80
    pha
    plb
    SAVE_P 90
    lda #$7E
    pha
    plb
    rep #$20
    lda #$5678
    pha
    pld
    tdc
    SAVE_A 89
    lda #$0000
    tcd

    FINISH

nmi_handler:
irq_handler:
cop_handler:
brk_handler:
    stp

lorom_header "INTERP MODES"
