; A program that copies its main loop to work RAM and jumps there, as
; programs do that run from work RAM while a coprocessor holds the ROM.
; The loop counts outer rounds; once the count's high byte reaches $10 the
; loop rewrites its own inner count, and from then on runs the new bytes.
;   $0100-$0101  outer rounds so far
;   $0102        $A5 once the loop rewrote itself
.p816
.include "header.inc"
.include "frame_init.inc"

COUNT = $0100
REWRITTEN = $0102
LOOP = $7E3000

.segment "CODE"
reset_handler:
    FRAME_INIT
    stz COUNT
    stz COUNT + 1
    stz REWRITTEN
    ldx #$0000
copy:
    lda loop_image,x
    sta f:LOOP,x
    inx
    cpx #loop_image_end - loop_image
    bne copy
    lda #$80
    sta $4200                   ; NMI on
    jml LOOP

; Runs from $7E:3000 (8-bit A, 16-bit index); only relative branches.
loop_image:
    ldy #$0003                  ; the operand at LOOP + 1 is rewritten
inner:
    dey
    bne inner
    inc COUNT
    bne loop_image
    inc COUNT + 1
    lda COUNT + 1
    cmp #$10
    bne loop_image
    lda #$05
    sta f:LOOP + 1
    lda #$A5
    sta REWRITTEN
    bra loop_image
loop_image_end:

    ACK_ONLY_HANDLERS

lorom_header "WRAM MAIN"
