; Drives the MSU-1 registers for the host side of a test. At start-up it
; copies the identity bytes and four data-file bytes from $1234 on; then,
; once a frame, it carries out the command the test left in work RAM.
;   $0000 command: 1 load and start a track, 2 read the status only
;   $0001/$0002 track number   $0003 volume   $0004 control ($2007)
;   $0010 status ($2000) after the last command
;   $0020-$0025 $2002-$2007 as read   $0030-$0033 data bytes $1234-$1237
.p816
.include "header.inc"
.include "frame_init.inc"

COMMAND = $0000
TRACK   = $0001
VOLUME  = $0003
CONTROL = $0004
STATUS  = $0010
IDENT   = $0020
DATA    = $0030

.segment "CODE"
reset_handler:
    FRAME_INIT
    ldx #$0000
ident:
    lda $2002,x
    sta IDENT,x
    inx
    cpx #$0006
    bne ident
    lda #$34                    ; seek to $00001234
    sta $2000
    lda #$12
    sta $2001
    stz $2002
    stz $2003
    ldx #$0000
data:
    lda $2001
    sta DATA,x
    inx
    cpx #$0004
    bne data
    lda #$80
    sta $4200                   ; NMI on: one pass of the loop per frame
main_loop:
    wai
    lda COMMAND
    beq main_loop
    cmp #$01
    bne status
    lda TRACK
    sta $2004
    lda TRACK + 1
    sta $2005
    lda VOLUME
    sta $2006
    lda CONTROL
    sta $2007
status:
    lda $2000
    sta STATUS
    stz COMMAND
    bra main_loop

nmi_handler:
    pha
    lda $4210
    pla
    rti

irq_handler:
cop_handler:
brk_handler:
    rti

lorom_header "MSU1 PLAYER"
