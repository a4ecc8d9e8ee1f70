; An SA-1 board exercised from both processors. The console CPU prepares
; I-RAM, releases the SA-1 and answers its requests; the SA-1 runs from ROM
; and from a routine the CPU copied into I-RAM, and works through its units.
; The harness fills memory before the first frame:
;   work RAM $07FF     number of arithmetic cases (at most 32)
;   work RAM $0800     the cases, 7 bytes each: MCNT (bit 7: keep
;                      accumulating, no MCNT write), repeat count (16-bit,
;                      at least 1), MA, MB (16-bit each)
;   BW-RAM $0000-$003F a bit stream      $0200-$020F DMA source bytes
;   BW-RAM $2000-$203F a 4 bpp bitmap two characters wide
;   BW-RAM $3000-$303F 8 x 8 pixels for character conversion 2
; Results in work RAM (the CPU copies what the SA-1 leaves in I-RAM):
;   $0100 $5A when the run is complete
;   $0110 SFR in the CPU's IRQ handler   $0111 IRQs at the ROM vector
;   $0112 IRQs at the SA-1's vector (SIV)  $0113 SFR seen there
;   $0114 NMIs at the SA-1's vector (SNV)  $0116 NMIs at the ROM vector
;   $0118 SFR right after conversion 1 started
;   $0119 BW-RAM $2000 read after conversion 1 ended
;   $0120-$015F the 64 bytes the CPU read from BW-RAM during conversion 1
;   $0160-$0165 BW-RAM $1000-$1005 (bitmap writes)
;   $0166 BW-RAM $0100, $0167 $0102, $0168 $0300 (write protection)
;   $0200-$02FF I-RAM $100-$1FF, the SA-1's records:
;     +$00 I-RAM write before CIWP ($EE: dropped), +$01 after CIWP ($22)
;     +$02 written by the routine in I-RAM ($33)
;     +$10 CFR in the SA-1's IRQ handler, +$11 its IRQs from the CPU
;     +$12 CFR in the SA-1's NMI handler, +$13 its NMIs
;     +$20-$27 bit reader, fixed widths: data at bits 0, 3, 15, 31
;     +$28-$2F bit reader, 7-bit auto mode: data at bits 128, 135, 142, 149
;     +$30-$35 pixels read back through the bitmap views
;     +$40 CFR after a normal DMA
;     +$50-$53 timer latch H, V in H/V mode (V = 5); +$54-$57 linear mode
;     +$58 timer IRQs
;   $0340-$035F I-RAM $600-$61F: the tile of character conversion 2
;   $0360-$036F I-RAM $700-$70F: the normal DMA's destination
;   $0A00       arithmetic results, 6 bytes each: MR (5 bytes), $230B
.p816
.include "frame_init.inc"

DONE      = $0100
STAGE     = $30F0               ; I-RAM: the SA-1's stage
ACK       = $30F1               ; I-RAM: the CPU's answer
CASE_N    = $30FF
CASES     = $3200
RESULTS   = $3300
REC       = $3100

.macro sa1_header title
.segment "HEADER"
    .res 16, 0                  ; $FFB0 extended header (unused)
    .byte title                 ; $FFC0 21-byte title
    .res 21 - .strlen(title), $20
    .byte $23                   ; $FFD5 map mode: SA-1
    .byte $35                   ; $FFD6 SA-1, RAM, battery
    .byte $05                   ; $FFD7 32 KiB
    .byte $05                   ; $FFD8 32 KiB of BW-RAM
    .byte $01                   ; $FFD9 region
    .byte $00                   ; $FFDA maker
    .byte $00                   ; $FFDB version
    .word $FFFF, $0000          ; $FFDC complement, checksum
    .word 0, 0                  ; $FFE0 unused
    .word cop_handler, brk_handler, 0, nmi_handler, 0, irq_handler   ; $FFE4 native vectors
    .word 0, 0                  ; $FFF0
    .word cop_handler, 0, 0, 0, reset_handler, irq_handler           ; $FFF4 emulation vectors
.endmacro

.macro WAIT_STAGE n
:   lda STAGE
    cmp #n
    bne :-
.endmacro

.macro WAIT_ACK n
:   lda ACK
    cmp #n
    bne :-
.endmacro

.segment "CODE"

; ---- The console CPU ------------------------------------------------------
reset_handler:
    FRAME_INIT                  ; A8, I16
    lda #$FF
    sta $2229                   ; SIWP: the CPU may write all of I-RAM
    lda #$EE
    sta REC                     ; the SA-1 must not overwrite this before CIWP
    ldx #0
:   lda iram_routine,x
    sta $3400,x
    inx
    cpx #(iram_routine_end - iram_routine)
    bne :-
    lda $07FF
    sta CASE_N
    ldx #0
:   lda $0800,x
    sta CASES,x
    inx
    cpx #(32 * 7)
    bne :-
    stz $2226                   ; SBWE off
    lda #$01
    sta $2228                   ; BWPA: the first 512 bytes are protected
    rep #$20
    .a16
    lda #sa1_reset
    sta $2203
    lda #sa1_nmi
    sta $2205
    lda #sa1_irq
    sta $2207
    sep #$20
    .a8
    lda #$80
    sta $2201                   ; SIE: the SA-1's IRQ reaches the CPU
    cli
    stz $2200                   ; release the SA-1

    WAIT_STAGE 1
    lda #$83
    sta $2200                   ; IRQ to the SA-1, message 3
:   lda REC + $11
    beq :-
    lda #$15
    sta $2200                   ; NMI to the SA-1, message 5
:   lda REC + $13
    beq :-
    lda #1
    sta ACK

    WAIT_STAGE 2                ; the SA-1 has raised an IRQ with message 7
:   lda $0111
    beq :-
    lda #2
    sta ACK

    WAIT_STAGE 3                ; now through SIV, and SNV for NMIs
:   lda $0112
    beq :-
    lda #$80
    sta $4200                   ; NMIs on until two arrived
:   lda $0114
    cmp #2
    bcc :-
    stz $4200
    lda #3
    sta ACK

    WAIT_STAGE 4                ; the SA-1 set DCNT for conversion 1
    lda #$05
    sta $2231                   ; CDMA: 4 bpp, two characters a line
    stz $2232
    lda #$20
    sta $2233
    stz $2234                   ; source BW-RAM $2000
    stz $2235
    lda #$35
    sta $2236                   ; destination I-RAM $500: starts conversion 1
    lda $2300
    sta $0118
    lda #$20
    sta $2202                   ; clear the conversion's pending flag
    ldx #0
:   lda f:$402000,x
    sta $0120,x
    inx
    cpx #64
    bne :-
    lda #$80
    sta $2231                   ; end of conversion 1
    lda f:$402000
    sta $0119
    lda #4
    sta ACK

    WAIT_STAGE 5
    ldx #0
:   lda REC,x
    sta $0200,x
    lda RESULTS,x
    sta $0A00,x
    inx
    cpx #$100
    bne :-
    ldx #0
:   lda $3600,x
    sta $0340,x
    inx
    cpx #$20
    bne :-
    ldx #0
:   lda $3700,x
    sta $0360,x
    inx
    cpx #$10
    bne :-
    ldx #0
:   lda f:$401000,x
    sta $0160,x
    inx
    cpx #6
    bne :-
    lda f:$400100
    sta $0166
    lda f:$400102
    sta $0167
    lda f:$400300
    sta $0168
    lda #$5A
    sta DONE
main_loop:
    wai
    bra main_loop

irq_handler:
    php
    SAVE_REGS
    sep #$20
    .a8
    lda $2300
    sta $0110
    lda #$A0
    sta $2202
    inc $0111
    RESTORE_REGS
    plp
    rti

cpu_irq_alt:
    php
    SAVE_REGS
    sep #$20
    .a8
    lda $2300
    sta $0113
    lda #$A0
    sta $2202
    inc $0112
    RESTORE_REGS
    plp
    rti

cpu_nmi_alt:
    php
    SAVE_REGS
    sep #$20
    .a8
    lda $4210
    inc $0114
    RESTORE_REGS
    plp
    rti

nmi_handler:
    php
    SAVE_REGS
    sep #$20
    .a8
    lda $4210
    inc $0116
    RESTORE_REGS
    plp
    rti

cop_handler:
brk_handler:
    rti

; Copied into I-RAM $400 by the CPU; the SA-1 calls it there.
iram_routine:
    .a8
    lda #$33
    sta REC + 2
    rts
iram_routine_end:

; ---- The SA-1 -------------------------------------------------------------
sa1_reset:
    .a8
    .i8
    lda #$11
    sta REC                     ; dropped: CIWP is 0 after reset
    lda #$FF
    sta $222A                   ; CIWP
    lda #$22
    sta REC + 1
    clc
    xce
    rep #$10
    .i16
    ldx #$07FF
    txs
    jsr $3400                   ; the routine in I-RAM
    jsr sa1_math
    jsr sa1_bits
    jsr sa1_bwram
    jsr sa1_dma
    jsr sa1_conv2
    jsr sa1_timer

    lda #$90
    sta $220A                   ; CIE: IRQs from the CPU, NMIs
    cli
    lda #1
    sta STAGE
    WAIT_ACK 1

    lda #$87
    sta $2209                   ; IRQ to the CPU, message 7
    lda #2
    sta STAGE
    WAIT_ACK 2

    rep #$20
    .a16
    lda #cpu_irq_alt
    sta $220E                   ; SIV
    lda #cpu_nmi_alt
    sta $220C                   ; SNV
    sep #$20
    .a8
    lda #$D9
    sta $2209                   ; IRQ through SIV, NMI through SNV, message 9
    lda #3
    sta STAGE
    WAIT_ACK 3

    lda #$B1
    sta $2230                   ; DCNT: DMA on, character conversion 1 from BW-RAM
    lda #4
    sta STAGE
    WAIT_ACK 4
    stz $2230
    lda #5
    sta STAGE
sa1_idle:
    bra sa1_idle

; IRQs: the timer latches the counters, the CPU's request is recorded.
sa1_irq:
    sep #$20
    .a8
    pha
    lda $2301
    and #$40
    beq @from_cpu
    lda REC + $58
    bne @second
    lda $2302
    sta REC + $50
    lda $2303
    sta REC + $51
    lda $2304
    sta REC + $52
    lda $2305
    sta REC + $53
    bra @count
@second:
    cmp #1
    bne @count
    lda $2302
    sta REC + $54
    lda $2303
    sta REC + $55
    lda $2304
    sta REC + $56
    lda $2305
    sta REC + $57
@count:
    inc REC + $58
    lda #$40
    sta $220B
@from_cpu:
    lda $2301
    and #$80
    beq @done
    lda $2301
    sta REC + $10
    inc REC + $11
    lda #$80
    sta $220B
@done:
    pla
    rti

sa1_nmi:
    sep #$20
    .a8
    pha
    lda $2301
    sta REC + $12
    inc REC + $13
    lda #$10
    sta $220B
    pla
    rti

; Each case: optional MCNT write, then MA and MB written `repeat` times.
sa1_math:
    .a8
    .i16
    lda CASE_N
    beq @done
    sta $04
    ldx #0
    ldy #0
@case:
    lda CASES,x
    bmi @keep
    sta $2250
@keep:
    rep #$20
    .a16
    lda CASES + 1,x
    sta $02
@repeat:
    lda CASES + 3,x
    sta $2251
    lda CASES + 5,x
    sta $2253                   ; the write of $2254 starts the unit
    dec $02
    bne @repeat
    sep #$20
    .a8
    lda $2306
    sta RESULTS,y
    lda $2307
    sta RESULTS + 1,y
    lda $2308
    sta RESULTS + 2,y
    lda $2309
    sta RESULTS + 3,y
    lda $230A
    sta RESULTS + 4,y
    lda $230B
    sta RESULTS + 5,y
    rep #$21
    .a16
    txa
    adc #7
    tax
    tya
    clc
    adc #6
    tay
    sep #$20
    .a8
    dec $04
    bne @case
@done:
    rts

; The stream at BW-RAM 0: fixed widths first, then auto-advancing 7-bit data.
sa1_bits:
    .a8
    lda #$05
    sta $2258                   ; fixed mode, 5 bits
    stz $2259
    stz $225A
    lda #$40
    sta $225B                   ; VDA = $400000, bit 0
    lda $230C
    sta REC + $20
    lda $230D
    sta REC + $21
    lda #$03
    sta $2258                   ; advance 3
    lda $230C
    sta REC + $22
    lda $230D
    sta REC + $23
    lda #$0C
    sta $2258                   ; advance 12
    lda $230C
    sta REC + $24
    lda $230D
    sta REC + $25
    stz $2258                   ; advance 16
    lda $230C
    sta REC + $26
    lda $230D
    sta REC + $27
    lda #$87
    sta $2258                   ; auto mode, 7 bits
    lda #$10
    sta $2259
    stz $225A
    lda #$40
    sta $225B                   ; VDA = $400010
    ldx #0
:   lda $230C
    sta REC + $28,x
    lda $230D                   ; advances
    sta REC + $29,x
    inx
    inx
    cpx #8
    bne :-
    rts

pix4: .byte 1, 4, 7, 10, 13, 0, 3, 6
pix2: .byte 1, 2, 3, 0, 3, 2, 1, 0

sa1_bwram:
    .a8
    lda #$AA
    sta f:$400100               ; protected: dropped
    lda #$BB
    sta f:$400300               ; past the protected area
    lda #$80
    sta $2227                   ; CBWE
    lda #$CC
    sta f:$400102
    stz $223F                   ; 4 bpp view
    ldx #0
:   lda pix4,x
    sta f:$602000,x
    inx
    cpx #8
    bne :-
    lda f:$602002
    sta REC + $30
    lda f:$602005
    sta REC + $31
    lda #$80
    sta $223F                   ; 2 bpp view
    ldx #0
:   lda pix2,x
    sta f:$604010,x
    inx
    cpx #8
    bne :-
    lda f:$604011
    sta REC + $32
    lda f:$604016
    sta REC + $33
    lda #$83
    sta $2225                   ; BMAP: the $6000 window as a bitmap, block 3
    lda #1
    sta $6000
    lda #2
    sta $6001
    lda #3
    sta $6002
    stz $6003
    lda $6002
    sta REC + $34
    stz $2225                   ; plain window on block 0
    lda $7800                   ; BW-RAM $1800
    sta REC + $35
    stz $223F
    rts

sa1_dma:
    .a8
    lda #$81
    sta $2230                   ; DMA on, BW-RAM to I-RAM
    rep #$20
    .a16
    lda #16
    sta $2238
    sep #$20
    .a8
    stz $2232
    lda #$02
    sta $2233
    stz $2234                   ; source BW-RAM $0200
    stz $2235
    lda #$07
    sta $2236                   ; destination I-RAM $700: runs
    lda $2301
    sta REC + $40
    lda #$20
    sta $220B
    stz $2230
    rts

sa1_conv2:
    .a8
    lda #$A0
    sta $2230                   ; DMA on, character conversion 2
    lda #$01
    sta $2231                   ; 4 bpp
    stz $2235
    lda #$06
    sta $2236                   ; destination I-RAM $600
    ldx #0
:   rep #$20
    .a16
    txa
    and #$000F
    tay
    sep #$20
    .a8
    lda f:$403000,x
    sta $2240,y                 ; rows alternate between the two halves
    inx
    cpx #64
    bne :-
    stz $2230
    rts

sa1_timer:
    .a8
    lda #$40
    sta $220A                   ; CIE: timer
    rep #$20
    .a16
    lda #5
    sta $2214                   ; VTIME
    sep #$20
    .a8
    lda #$02
    sta $2210                   ; H/V mode, V only
    stz $2211                   ; restart
    cli
:   lda REC + $58
    beq :-
    sei
    stz $2210
    rep #$20
    .a16
    lda #300
    sta $2212                   ; HTIME
    sep #$20
    .a8
    lda #$81
    sta $2210                   ; linear mode, H only
    stz $2211
    cli
:   lda REC + $58
    cmp #2
    bcc :-
    sei
    stz $2210
    stz $220A
    rts

sa1_header "SA1 SUITE"
