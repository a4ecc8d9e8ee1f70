; Instruction forms whose time the code generator must charge as the
; interpreter does: indexed reads that carry into the next page, 16-bit
; index registers, a direct page off a page boundary, taken branches, data
; in slow ROM, FastROM and the 12-cycle joypad ports, 16-bit accumulator
; work and a block move, all running from a FastROM bank. After each frame's
; work the H/V counters are latched:
;   $0110-$0111  V counter     $0112-$0113  H counter
.p816
.include "header.inc"
.include "frame_init.inc"

LATCH = $0110
ROUNDS = 16
COUNTER = $30
POINTER = $20

.segment "CODE"
reset_handler:
    FRAME_INIT
    lda #$01
    sta $420D                   ; FastROM
    ldx #$00F8
    stx POINTER                 ; (POINTER),Y with Y = $10 carries into $0108
    lda #$80
    sta $4200                   ; NMI on
main_loop:
    wai
    jml $800000 + fast_work

fast_work:
    lda #ROUNDS
    sta COUNTER
work:
    .byte $E2, $10              ; sep #$10
    .i8
    ldx #$F0
    ldy #$10
    lda $02F0,x                 ; carries: a cycle more
    lda (POINTER),y             ; carries
    lda $02F0,y                 ; does not
    lda $4016                   ; joypad port: 12 master cycles
    lda $4212                   ; I/O: 6
    .byte $C2, $10              ; rep #$10
    .i16
    ldx #$0002
    lda $0300,x                 ; 16-bit index: a cycle more
    lda $8000,x                 ; bank $00 ROM: slow
    lda f:$808000               ; bank $80 ROM: fast
    .byte $C2, $20              ; rep #$20
    .a16
    lda $0300
    sta $0302
    inc $0304
    .byte $E2, $20              ; sep #$20
    .a8
    pea $0001
    pld                         ; direct page off a page boundary
    lda $10
    inc $11
    pea $0000
    pld
    .byte $C2, $30              ; rep #$30
    .a16
    .i16
    lda #$000F
    ldx #$0300
    ldy #$0400
    mvn $00, $00                ; 16 bytes inside work RAM
    .byte $E2, $20              ; sep #$20
    .a8
    dec COUNTER
    bne work
    lda $213F                   ; reset the counter read order
    lda $2137                   ; latch
    lda $213D
    sta LATCH
    lda $213D
    sta LATCH + 1
    lda $213C
    sta LATCH + 2
    lda $213C
    sta LATCH + 3
    jml main_loop

    ACK_ONLY_HANDLERS

lorom_header "TIMING MIX"
