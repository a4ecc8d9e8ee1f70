; The program behind the runtime test title (tests/runtime/generated_title_test.cpp),
; whose generated bodies stand for the routines at fixed addresses from
; $00:E000 on. Its main flow calls each of them and leaves markers:
;   $0100 yield_target's first half ran ($11)   $0101 its second half ($22)
;   $0103 m1x1_only ran ($33)                   $0106/$0107 inline_args' bytes
;   $0104 the work-RAM routine's value          $0110-$0115 markers after each call
;   $01F0 $A5 when the flow is done
; Small stubs for single-slice tests live from $00:E100 on.
.p816
.include "header.inc"
.include "frame_init.inc"

WRAM_ROUTINE = $7E2000

; Pads the code segment (which starts at $8000) up to addr.
.macro AT addr
    .assert * - code_start <= addr - $8000, error, "routine overlaps the next fixed address"
    .res (addr - $8000) - (* - code_start), $FF
.endmacro

.segment "CODE"
code_start:
reset_handler:
    FRAME_INIT
    lda #$80
    sta $4200                   ; NMI on: its vector is the generated RTI
    jsr $E010                   ; yields back into the interpreter midway
    lda #$01
    sta $0110
    .byte $C2, $20              ; rep #$20: M = 0, only the interpreter fits
    .a16
    jsr $E040
    .byte $E2, $20              ; sep #$20
    .a8
    lda #$02
    sta $0111
    jsr $E040                   ; M = 1, X = 0: still no M1X1 body
    sep #$10
    .i8
    jsr $E040                   ; M1X1: the generated body
    rep #$10
    .i16
    lda #$03
    sta $0112
    jsl $00E060
    .byte $12, $34              ; inline arguments the body consumes
    lda #$04
    sta $0113
    ; Copy the work-RAM routine and call it: the guard admits it.
    ldx #$0000
copy:
    lda wram_routine_bytes,x
    sta f:WRAM_ROUTINE,x
    inx
    cpx #wram_routine_end - wram_routine_bytes
    bne copy
    jsl WRAM_ROUTINE
    lda #$05
    sta $0114
    ; Rewrite its operand: the guard refuses from now on.
    lda #$55
    sta f:WRAM_ROUTINE + 1
    ldy #$0005
again:
    jsl WRAM_ROUTINE
    dey
    bne again
    lda #$06
    sta $0115
    lda #$A5
    sta $01F0
idle:
    wai
    bra idle

; lda #$44 / sta $0104 / rtl
wram_routine_bytes:
    .byte $A9, $44, $8D, $04, $01, $6B
wram_routine_end:

nmi_handler = $E000              ; the generated RTI stands for this handler
irq_handler:
cop_handler:
brk_handler:
    rti


; ---- $00:E000: I_IRQ, the interrupt entry ---------------------------------
    AT $E000
    rti

; ---- $00:E010: yield_target; its body yields at $E018 ---------------------
    AT $E010
    php
    .byte $E2, $20              ; sep #$20
    .a8
    lda #$11
    sta $0100
    AT $E018
    plp
    php
    .byte $E2, $20              ; sep #$20
    lda #$22
    sta $0101
    plp
    rts

; ---- $00:E040: m1x1_only ----------------------------------------------------
    AT $E040
    php
    .byte $E2, $20              ; sep #$20
    lda #$33
    sta $0103
    plp
    rts

; ---- $00:E060: inline_args (generated in every form; never interpreted) ----
    AT $E060
    stp

; ---- single-slice stubs -----------------------------------------------------
    AT $E100                    ; a call that crosses the deadline
    jsr $E010
    lda #$77
    sta $0111
    stp

    AT $E110                    ; yield-flag mode, watched address $E118
    lda #$01
    sta $0120
    nop
    nop
    nop
    AT $E118
    nop
    stp

    AT $E120                    ; a spin that reads only bank $7E
spin_bank7e:
    lda f:$7E0200
    beq spin_bank7e
    stp

    AT $E130                    ; plain instructions
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    stp

    AT $E140                    ; no progress, never the same state twice
no_progress:
    inx
    bra no_progress

    AT $E150                    ; the tightest loop
tight:
    bra tight

    AT $E160                    ; a wait for the V-timer IRQ's flag at $D9
wait_flag:
    lda $D9
    beq wait_flag
    stp

    AT $E170                    ; main thread calling a generated routine...
    jsr $E180
    lda #$66
    sta $0121
    stp

    AT $E180                    ; ...whose callee is left to the interpreter
    jsr $E190
    lda #$55
    sta $0122
    rts

    AT $E190                    ; a countdown long enough to cross a deadline
    .byte $A2, $00              ; ldx #$00 (8-bit index)
countdown:
    dex
    bne countdown
    lda #$44
    sta $0123
    rts

lorom_header "FRAME BRIDGE"
