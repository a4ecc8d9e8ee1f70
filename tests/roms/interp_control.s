; Control flow: every conditional branch both ways, BRA/BRL, PC wrap inside
; the program bank, JMP/JML/JSR/JSL through every operand form (some from
; code copied into bank 1), RTS/RTL/RTI, COP and BRK in native and emulation
; mode, and interrupts ending WAI with I clear and set and from emulation mode.
.p816
.smart +
.include "header.inc"
.include "interp_results.inc"

S_SAVE      = $000F00
HANDLER_TMP = $000F02
BRK_EXPECT  = $000F04
IRQ_COUNT   = $000F06
NMI_COUNT   = $000F07
TAG_TAKEN  = $54                ; 'T'
TAG_NOT    = $4E                ; 'N'
TAG_WRONG  = $57                ; 'W'

.macro POKE addr, value
    lda #value
    sta f:addr
.endmacro

; Sets or clears N, V, Z, C, then records whether the branch was taken.
.macro BRANCH_CASE n, flags, insn
    .local taken, done
    flags #$C3
    insn taken
    lda #TAG_NOT
    bra done
taken:
    lda #TAG_TAKEN
done:
    SAVE_A n
.endmacro

.macro COPY_SLOT from, to
    lda f:RESULTS + 2 * (from)
    sta f:RESULTS + 2 * (to)
.endmacro

.segment "CODE"
reset_handler:
    clc
    xce
    rep #$30
    ldx #$1FFF
    txs
    lda #$0000
    sep #$20

    BRANCH_CASE  0, sep, bpl
    BRANCH_CASE  1, sep, bmi
    BRANCH_CASE  2, sep, bvc
    BRANCH_CASE  3, sep, bvs
    BRANCH_CASE  4, sep, bcc
    BRANCH_CASE  5, sep, bcs
    BRANCH_CASE  6, sep, bne
    BRANCH_CASE  7, sep, beq
    BRANCH_CASE  8, rep, bpl
    BRANCH_CASE  9, rep, bmi
    BRANCH_CASE 10, rep, bvc
    BRANCH_CASE 11, rep, bvs
    BRANCH_CASE 12, rep, bcc
    BRANCH_CASE 13, rep, bcs
    BRANCH_CASE 14, rep, bne
    BRANCH_CASE 15, rep, beq

    ; Backward branch loop.
    ldx #$0005
    ldy #$0000
count_loop:
    iny
    dex
    bne count_loop
    SAVE_Y 16

    ; BRL forward, then back, then forward past the first target.
    brl brl_forward
brl_back:
    lda #TAG_TAKEN
    bra brl_done
brl_forward:
    brl brl_back
brl_done:
    SAVE_A 17

    ; PC wraps inside the program bank: NOP at $02:FFFF, RTL at $02:0000.
    POKE $02FFFF, $EA
    POKE $020000, $6B
    jsl $02FFFF
    lda #TAG_TAKEN
    SAVE_A 18

    ; JMP (abs): pointer in bank 0.
    rep #$20
    POKE $000308, jmpi_target
    lda #$0000
    sep #$20
    jmp ($0308)
    stp
jmpi_target:
    lda #TAG_TAKEN
    SAVE_A 19

    ; JMP (abs,X): table in the program bank.
    ldx #$0002
    jmp (jtab0,x)
    stp
jmpx_target:
    lda #TAG_TAKEN
    SAVE_A 20

    ; Code copied to bank 1 at the same offsets; its tables there are
    ; patched so that a read from the wrong bank shows.
    rep #$30
    lda #far_end - far_routine - 1
    ldx #far_routine
    ldy #far_routine
    mvn #$00, #$01
    POKE $010000 + far_jtab + 2, far_right
    POKE $010000 + far_stab + 2, far_sub_right
    POKE $000300, far_via_bank0
    POKE $000304, back_home
    lda #$0000
    sta f:$000306               ; bank byte of the JML [abs] pointer
    phk
    plb
    sep #$20
    jsl $010000 + far_routine
    .a8
    .i16

    ; Nested JSR/RTS leave S where it was.
    rep #$20
    tsc
    sta f:S_SAVE
    jsr sub_outer
    tsc
    sec
    sbc f:S_SAVE
    SAVE_A 26

    ; COP in native mode: four bytes pushed, D cleared, RTI restores P.
    lda #$1F00
    tcs
    sed
    clc
    clv
    lda #$0001
    cop $12
after_cop:
    SAVE_P 32
    tsc
    SAVE_A 33
    cld

    ; BRK in native mode.
    sed
    lda #$0001
    brk $00
after_brk:
    cld
    lda #$1FFF
    tcs

    ; BRK in emulation mode: PC and P only, through $FFFE. The handler
    ; comes back here in native mode with 16-bit registers.
    sec
    xce
    .a8
    .i8
    ldx #$F0
    txs
    lda #$01
    sta f:BRK_EXPECT
    sei
    clc
    cld
    clv
    lda #$01
    brk $00
after_emu_brk:
    .a16
    .i16
    ldx #$1FFF
    txs

    ; WAI ended by an IRQ with I clear: the IRQ runs, then the code after WAI.
    sep #$20
    EVENT 40
    POKE REQ_WAIT, 2
    cli
    wai
    EVENT 41
    sei
    COPY_SLOT 60, 42

    ; WAI ended by an IRQ with I set: no IRQ until CLI.
    EVENT 43
    POKE REQ_WAIT, 2
    wai
    EVENT 44
    cli
    nop
    EVENT 45
    sei
    COPY_SLOT 60, 46

    ; NMI ends WAI and is taken with I set.
    EVENT 47
    POKE REQ_WAIT, 1
    wai
    EVENT 48
    COPY_SLOT 61, 49

    ; NMI in emulation mode: PB is pushed (at $01F0) and the native vector
    ; is used. Later pushes go below $01E0 so that byte stays for the test.
    sec
    xce
    .i8
    ldx #$F0
    txs
    EVENT 50
    POKE REQ_NOW, 1
    nop
    ldx #$E0
    txs
    EVENT 51
    COPY_SLOT 61, 52

    ; IRQ ending WAI in emulation mode.
    EVENT 53
    POKE REQ_WAIT, 2
    cli
    wai
    EVENT 54
    sei
    COPY_SLOT 60, 55
    clc
    xce

    FINISH

; ---- Subroutines and handlers ---------------------------------------------------

    .a16
    .i16
sub_outer:
    jsr sub_inner
    lda #$004F                  ; 'O'
    SAVE_A 28
    rts
sub_inner:
    lda #$0049                  ; 'I'
    SAVE_A 27
    rts

    .a8
back_home:                      ; reached by JML [abs] from bank 1
    lda #$48                    ; 'H'
    SAVE_A 25
    rtl

jtab0:
    .word jmp_fail, jmpx_target
jmp_fail:
    stp

; Runs in bank 1 with 8-bit A and 16-bit index.
    .a8
    .i16
far_routine:
    phk
    pla
    SAVE_A 21
    ldx #$0002
    jmp (far_jtab,x)
far_wrong:
    lda #TAG_WRONG
    bra far_jumped
far_right:
    lda #TAG_TAKEN
far_jumped:
    SAVE_A 22
    ldx #$0002
    jsr (far_stab,x)
    SAVE_A 23
    jmp ($0300)                 ; pointer read from bank 0
far_fail:
    stp
far_via_bank0:
    lda #TAG_TAKEN
    SAVE_A 24
    jml [$0304]                 ; to back_home in bank 0
far_sub_wrong:
    lda #TAG_WRONG
    rts
far_sub_right:
    lda #TAG_TAKEN
    rts
far_jtab:
    .word far_fail, far_wrong
far_stab:
    .word far_fail, far_sub_wrong
far_end:

    .a16
    .i16
cop_handler:
    SAVE_P 30
    tsc
    SAVE_A 29
    lda $02,s                   ; pushed PC
    sec
    sbc #after_cop
    SAVE_A 31
    rti

brk_handler:
    SAVE_P 36
    tsc
    SAVE_A 34
    lda $02,s
    sec
    sbc #after_brk
    SAVE_A 35
    rti

nmi_handler:
    EVENT 61
    php
    .byte $E2, $20              ; sep #$20
    sta f:HANDLER_TMP
    lda f:NMI_COUNT
    inc a
    sta f:NMI_COUNT
    lda f:HANDLER_TMP
    plp
    rti

    .a8
    .i8
irq_handler:
    php
    .byte $E2, $20              ; sep #$20
    sta f:HANDLER_TMP
    lda f:BRK_EXPECT
    bne emu_brk
    lda f:IRQ_COUNT
    inc a
    sta f:IRQ_COUNT
    lda f:HANDLER_TMP
    plp
    EVENT 60
    rti

emu_brk:                        ; emulation-mode BRK shares $FFFE with IRQ
    lda #$00
    sta f:BRK_EXPECT
    plp
    tsx
    SAVE_X 37
    pla                         ; pushed P
    SAVE_A 38
    clc
    xce
    rep #$30
    pla                         ; pushed PC
    sec
    sbc #after_emu_brk
    SAVE_A 39
    jmp after_emu_brk

lorom_header "INTERP CONTROL"
