; Every pull and return in both modes: the flags and values each one loads,
; the width rules when P is pulled (index high bytes cleared when x becomes
; 1, m and x forced in emulation mode), and where the stack bytes come from:
; the 6502's pulls wrap inside page 1 in emulation mode, the 65816's own
; (PLB, PLD, RTL) read on across the page and only then put S back in page 1.
.p816
.smart +
.include "header.inc"
.include "interp_results.inc"

.macro POKE addr, value
    lda #value
    sta f:addr
.endmacro

; Pushes one byte through A (8-bit A assumed) and pulls it into P.
.macro PULL_P value
    lda #value
    pha
    plp
.endmacro

.segment "CODE"
reset_handler:
    clc
    xce
    rep #$30
    ldx #$1FF0
    txs
    sep #$30
    .a8
    .i8

    ; ---- Native mode -------------------------------------------------------
    ; PLP with 8-bit registers and binary mode: every flag from the byte.
    PULL_P $F3                  ; N V m x . . Z C
    SAVE_P 0
    PULL_P $30                  ; all flags clear, widths kept
    SAVE_P 1
    ; The byte that PLP pulls leaves A alone.
    lda #$25
    pha
    lda #$5A
    plp
    SAVE_A 2
    SAVE_P 2
    sep #$30

    ; PLP that sets x clears the index high bytes.
    rep #$30
    .a16
    .i16
    ldx #$1234
    ldy #$5678
    sep #$20
    .a8
    PULL_P $30
    .i8
    SAVE_X 3
    SAVE_Y 4
    ; PLP that clears m keeps B.
    lda #$77
    xba
    lda #$66
    PULL_P $10                  ; m = 0, x = 1: A is $7710 now
    .a16
    SAVE_A 5
    SAVE_P 5
    lda #$0000
    sep #$30
    .a8

    ; PLA: N and Z from the pulled value, in each width.
    lda #$80
    pha
    lda #$00
    pla
    SAVE_A 6
    SAVE_P 6
    lda #$00
    pha
    lda #$01
    pla
    SAVE_P 7
    rep #$20
    .a16
    lda #$8001
    pha
    lda #$0000
    pla
    SAVE_A 8
    SAVE_P 8
    lda #$0000
    pha
    lda #$FFFF
    pla
    SAVE_P 9
    sep #$20
    .a8

    ; PLX/PLY: 8-bit pulls one byte, 16-bit two.
    lda #$FF
    pha
    pha
    plx
    SAVE_X 10
    SAVE_P 10
    ply
    SAVE_Y 11
    rep #$30
    .a16
    .i16
    lda #$8642
    pha
    plx
    SAVE_X 12
    SAVE_P 12
    lda #$0000
    pha
    ldy #$1111
    ply
    SAVE_Y 13
    SAVE_P 13
    sep #$30
    .a8
    .i8

    ; PLB: the data bank, N and Z from it.
    lda #$85
    pha
    plb
    SAVE_P 14
    phb
    pla
    SAVE_A 14
    lda #$00
    pha
    plb
    SAVE_P 15

    ; PLD: sixteen bits, N and Z from all of them.
    rep #$20
    .a16
    lda #$8000
    pha
    pld
    SAVE_P 16
    tdc
    SAVE_A 16
    lda #$0000
    pha
    pld
    SAVE_P 17
    sep #$20
    .a8

    ; RTS and RTL go to the pushed address + 1; RTL also loads PB.
    jsr native_sub
    SAVE_A 18
    jsl native_long_sub
    SAVE_A 19

    ; RTI pulls P first: x set in the frame clears the index high bytes.
    rep #$30
    .a16
    .i16
    ldx #$ABCD
    ldy #$EF01
    sep #$20
    .a8
    lda #.bankbyte(after_native_rti)
    pha
    pea after_native_rti
    lda #$31                    ; m, x, C
    pha
    rep #$20
    .a16
    rti
after_native_rti:
    .a8
    .i8
    SAVE_P 20
    SAVE_X 21
    SAVE_Y 22

    ; ---- Emulation mode ----------------------------------------------------
    sec
    xce
    ldx #$FF
    txs
    ; PLP forces m and x; every other flag comes from the byte.
    PULL_P $CF
    SAVE_P 23
    PULL_P $00
    SAVE_P 24
    ; The 6502 pulls wrap inside page 1: at S = $01FF they read $0100.
    POKE $000100, $42
    POKE $000200, $99
    ldx #$FF
    txs
    pla
    SAVE_A 25
    tsx
    SAVE_X 26
    POKE $000100, $42
    ldx #$FF
    txs
    plp
    SAVE_P 27                   ; $42 with m and x forced: $72
    ; The 65816's own pulls read past the page: PLB at S = $01FF reads
    ; $0200, and S comes back into page 1.
    ldx #$FF
    txs
    plb
    phb
    pla
    SAVE_A 28
    ldx #$FF
    txs
    plb
    tsx
    SAVE_X 29
    ; PLD at S = $01FE reads $01FF and $0200.
    POKE $0001FF, $34
    POKE $000200, $12
    ldx #$FE
    txs
    pld
    tsx
    SAVE_X 31
    tdc
    SAVE_A 30                   ; emulation slots hold one byte: D low
    xba
    SAVE_A 35                   ; D high
    lda #$00
    xba
    lda #$00
    tcd

    ; RTL at S = $01FD reads $01FE, $01FF and $0200.
    POKE $0001FE, .lobyte(emul_rtl_target - 1)
    POKE $0001FF, .hibyte(emul_rtl_target - 1)
    POKE $000200, $00
    ldx #$FD
    txs
    rtl
emul_rtl_target:
    tsx
    SAVE_X 32
    ; RTI in emulation mode forces m and x. It pulls PB as well: interrupt
    ; frames always hold it here, whatever the mode.
    ldx #$FF
    txs
    lda #.bankbyte(after_emul_rti)
    pha
    lda #.hibyte(after_emul_rti)
    pha
    lda #.lobyte(after_emul_rti)
    pha
    lda #$C3                    ; N V Z C, m and x clear
    pha
    rti
after_emul_rti:
    SAVE_P 33
    ; RTS in emulation mode wraps: from S = $01FF it pulls $0100 and $0101.
    POKE $000100, .lobyte(emul_rts_target - 1)
    POKE $000101, .hibyte(emul_rts_target - 1)
    ldx #$FF
    txs
    rts
emul_rts_target:
    tsx
    SAVE_X 34

    FINISH

native_sub:
    lda #$11
    rts

native_long_sub:
    lda #$22
    rtl

nmi_handler:
irq_handler:
cop_handler:
brk_handler:
    stp

lorom_header "INTERP PULLS"
