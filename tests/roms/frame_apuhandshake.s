; CPU-APU port handshakes at full speed. The program uploads a small SPC700
; echo program through the audio unit's boot ROM, then runs handshake rounds
; in which it writes a value to the ports and polls until the SPC700 has
; echoed it: first ROUNDS rounds with 8-bit accesses, then ROUNDS with 16-bit
; ones (both ports at once). Last it asks the SPC700 to wait 64 outputs of
; timer 0 at target 32 (64 x 32 x 128 = 262144 APU cycles, 15.3 frames) and
; polls for its answer.
; Work RAM:
;   $0100 = $A1 upload done, the echo program runs
;   $0101 = $A2 8-bit rounds done       $0104 (16-bit) 8-bit rounds so far
;   $0102 = $A3 16-bit rounds done      $0106 (16-bit) 16-bit rounds so far
;   $0103 = $A4 the timer wait has been answered
.p816
.include "header.inc"
.include "frame_init.inc"

SPC_DEST   = $0200
ROUNDS     = 2000
CMD_TIMER  = $FF                ; round values stay in 1 .. 240
TIMER_DONE = $5A
SPC_START  = spc_code_end - spc_code + 1    ; the last index + 2

.segment "CODE"
reset_handler:
    FRAME_INIT
    ldx #$0000
    stx $0100
    stx $0102
    stx $0104
    stx $0106

    ; The boot ROM announces itself with $BBAA on ports 0 and 1.
    rep #$20
    .a16
wait_ready:
    lda $2140
    cmp #$BBAA
    bne wait_ready
    sep #$20
    .a8

    ; One block to SPC_DEST: address, a nonzero port 1, then $CC.
    ldx #SPC_DEST
    stx $2142
    lda #$01
    sta $2141
    lda #$CC
    sta $2140
wait_cc:
    cmp $2140
    bne wait_cc

    ; Each byte: data on port 1, its index on port 0, wait for the echo.
    ldx #$0000
send:
    lda spc_code,x
    sta $2141
    txa
    sta $2140
wait_byte:
    cmp $2140
    bne wait_byte
    inx
    cpx #spc_code_end - spc_code
    bne send

    ; Port 1 = 0 ends the transfer and jumps to the address on ports 2-3;
    ; port 0 must move on by at least 2.
    ldy #SPC_DEST
    sty $2142
    stz $2141
    lda #SPC_START
    sta $2140
wait_start:
    cmp $2140
    bne wait_start
    lda #$A1
    sta $0100

    ; 8-bit rounds, values 1 .. 240 over and over.
    ldx #$0000
    lda #$01
round8:
    sta $2140
wait8:
    cmp $2140
    bne wait8
    inx
    stx $0104
    inc a
    cmp #241
    bne :+
    lda #$01
:   cpx #ROUNDS
    bne round8
    lda #$A2
    sta $0101

    ; 16-bit rounds: port 0 = i, port 1 = i ^ $5A, written and read as words.
    ldx #$0000
    ldy #121
round16:
    tya
    eor #$5A
    xba
    tya
    rep #$20
    .a16
    sta $2140
wait16:
    cmp $2140
    bne wait16
    sep #$20
    .a8
    inx
    stx $0106
    iny
    cpy #241
    bne :+
    ldy #$0001
:   cpx #ROUNDS
    bne round16
    lda #$A3
    sta $0102

    ; The timer wait.
    lda #CMD_TIMER
    sta $2140
wait_cmd:
    cmp $2140
    bne wait_cmd
    lda #TIMER_DONE
wait_timer:
    cmp $2140
    bne wait_timer
    lda #$A4
    sta $0103
idle:
    bra idle

nmi_handler:
irq_handler:
cop_handler:
brk_handler:
    rti

; The SPC700 program, loaded at $0200.
spc_code:
    .byte $8F, $00, $F1         ; 0200 mov $F1,#$00      timers off, boot ROM hidden
    .byte $CD, SPC_START        ; 0203 mov x,#SPC_START  last value on port 0 (the CPU
                                ;      may have written the first round already)
    .byte $3E, $F4              ; 0205 cmp x,$F4         loop: wait for a new value
    .byte $F0, $FC              ; 0207 beq loop
    .byte $E4, $F5              ; 0209 mov a,$F5         echo port 1, then port 0
    .byte $C4, $F5              ; 020B mov $F5,a
    .byte $F8, $F4              ; 020D mov x,$F4
    .byte $D8, $F4              ; 020F mov $F4,x
    .byte $C8, CMD_TIMER        ; 0211 cmp x,#CMD_TIMER
    .byte $D0, $F0              ; 0213 bne loop
    .byte $8F, $20, $FA         ; 0215 mov $FA,#$20      timer 0 target 32
    .byte $8F, $01, $F1         ; 0218 mov $F1,#$01      start timer 0
    .byte $8D, $40              ; 021B mov y,#$40        64 outputs
    .byte $13, $FD, $FD         ; 021D bbc $FD.0,021D    wait: reading clears the output
    .byte $FE, $FB              ; 0220 dbnz y,021D
    .byte $8F, TIMER_DONE, $F4  ; 0222 mov $F4,#TIMER_DONE
    .byte $2F, $FE              ; 0225 bra 0225
spc_code_end:

lorom_header "APU HANDSHAKE"
