; Emulation-mode rules: the stack stays in page 1, direct page wraps inside
; its page when D's low byte is zero, XCE forces the widths and the stack
; page, PLP and REP cannot widen the registers. Native-mode counterparts show
; the same instructions without the wrap.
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
    ; Reset leaves S = $0100, emulation mode, 8-bit registers.
    ldx #$00
    txs
    lda #$11
    pha                         ; $0100, then S wraps to $01FF
    lda #$22
    pha                         ; $01FF
    tsx
    SAVE_X 0
    pla
    SAVE_A 1
    pla                         ; from $0100 again
    SAVE_A 2
    tsx
    SAVE_X 3
    jsr sub_at_page_edge        ; return address at $0100 and $01FF
    tsx
    SAVE_X 5

    ; Direct page at 0: indexes and pointer high bytes wrap in page 0.
    POKE $000010, $31
    POKE $000110, $32
    POKE $000211, $35
    POKE $003000, $33
    POKE $003001, $34
    POKE $0000FF, $00
    POKE $000000, $30           ; pointer $3000 at $FF/$00
    ldx #$20
    lda $F0,x                   ; $0010, not $0110
    SAVE_A 6
    ldy #$20
    ldx $F0,y
    SAVE_X 7
    ldx #$10
    lda ($EF,x)                 ; pointer at $FF, high byte at $00
    SAVE_A 8
    lda ($FF)
    SAVE_A 9
    ldy #$01
    lda ($FF),y
    SAVE_A 10

    ; D = $0100: still page-aligned, so still wrapping, in page 1.
    lda #$01
    xba
    lda #$00
    tcd
    ldx #$20
    lda $F0,x                   ; $0110
    SAVE_A 11
    ; D = $0101: no wrap.
    lda #$01
    tcd
    lda $F0,x                   ; $0101 + $F0 + $20 = $0211
    SAVE_A 12

    ; Native mode with D = 0: no wrap.
    clc
    xce
    rep #$20
    lda #$0000
    tcd
    sep #$20
    ldx #$20
    lda $F0,x                   ; $0110
    SAVE_A 13

    ; XCE into emulation clears the index high bytes and moves S to page 1.
    rep #$30
    ldx #$1234
    ldy #$5678
    lda #$0345
    tcs
    sec
    xce
    SAVE_P 17
    clc
    xce
    SAVE_P 18
    rep #$30
    SAVE_X 14
    SAVE_Y 15
    tsc
    SAVE_A 16

    ; TCS in emulation mode keeps S in page 1.
    sec
    xce
    .a8
    .i8
    lda #$12
    xba
    lda #$80
    tcs
    clc
    xce
    rep #$30
    tsc
    SAVE_A 19

    ; A native 16-bit push at S = $0100 leaves page 1.
    lda #$0100
    tcs
    lda #$ABCD
    pha                         ; $0100 = $AB, $00FF = $CD
    tsc
    SAVE_A 20

    ; Back to emulation: PLP and REP cannot clear m and x.
    lda #$01FF
    tcs
    sec
    xce
    .a8
    .i8
    lda #$00
    pha
    plp                         ; P = $00 except m and x
    SAVE_P 21
    sei
    clc
    lda #$01
    .byte $C2, $30              ; rep #$30
    SAVE_P 22

    FINISH

sub_at_page_edge:
    tsx
    SAVE_X 4
    rts

nmi_handler:
irq_handler:
cop_handler:
brk_handler:
    stp

lorom_header "INTERP STACK"
