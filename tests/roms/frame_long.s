; A main program that runs for several frames without waiting: it counts
; to 200,000 in work RAM (one write per pass), then records how many NMIs
; interrupted it and stops in an idle loop. The NMI handler only counts.
;   $0060 passes (32-bit)   $0064 NMIs seen when done (16-bit)
;   $0066 $A5 when done     $0010 NMI count (16-bit)
.p816
.include "header.inc"
.include "frame_init.inc"

NMI_COUNT = $0010
PASSES    = $0060
NMIS_DONE = $0064
DONE      = $0066
TARGET_HI = $0003               ; 200,000 = $00030D40
TARGET_LO = $0D40

.segment "CODE"
reset_handler:
    FRAME_INIT
    lda #$80
    sta $4200
    .byte $C2, $20              ; rep #$20
    .a16
count:
    inc PASSES
    bne :+
    inc PASSES + 2
:   lda PASSES + 2
    cmp #TARGET_HI
    bne count
    lda PASSES
    cmp #TARGET_LO
    bne count
    lda NMI_COUNT
    sta NMIS_DONE
    .byte $E2, $20              ; sep #$20
    .a8
    lda #$A5
    sta DONE
idle:
    bra idle

nmi_handler:
    php
    SAVE_REGS
    inc NMI_COUNT
    lda $4210
    RESTORE_REGS
    plp
    rti

irq_handler:
cop_handler:
brk_handler:
    rti

lorom_header "FRAME LONG"
