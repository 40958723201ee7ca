// Two tiny cartridges that once kept the floor from ending its frames, as
// ca65 sources for cart_support::assemble: one whose DMA writes its own
// channel's count, one whose NMI handler never returns.
#ifndef VENDREL_TESTS_ROMS_HOSTILE_CARTS_H
#define VENDREL_TESTS_ROMS_HOSTILE_CARTS_H

namespace hostile_carts {

// A fixed B-bus-to-A-bus transfer from $2140 into $00:4305, the channel's
// own count register; then $5A at $00:0010 and an idle loop.
constexpr const char *kSelfCountDma = R"asm(.p816
.smart
.segment "CODE"
reset:
    sei
    clc
    xce
    sep #$20
    lda #$88        ; B bus to A bus, fixed A-bus address
    sta $4300
    lda #$40        ; from $2140
    sta $4301
    lda #$05        ; into $00:4305
    sta $4302
    lda #$43
    sta $4303
    stz $4304
    stz $4305
    lda #$01        ; 256 bytes
    sta $4306
    lda #$01
    sta $420B
    lda #$5A
    sta $0010
idle:
    inc $0011
    bra idle
nmi:
    rti
.segment "HEADER"
    .byte "SELF COUNT DMA       "
    .byte $20, $00, $08, $00, $01, $00, $00
    .word $FFFF, $0000
.segment "VECTORS"
    .word 0, 0, 0, 0, 0, nmi, 0, 0
    .word 0, 0, 0, 0, 0, 0, reset, 0
)asm";

// NMI on; the handler moves 1 KiB into VRAM, counts itself at $00:0010 and
// jumps to itself for ever.
constexpr const char *kLoopingNmi = R"asm(.p816
.smart
.segment "CODE"
reset:
    sei
    clc
    xce
    sep #$20
    lda #$80
    sta $4200       ; NMI on
idle:
    bra idle
nmi:
    sep #$20
    lda #$80
    sta $2115
    stz $2116
    stz $2117
    lda #$01        ; $2118/$2119 in turn
    sta $4300
    lda #$18
    sta $4301
    stz $4302
    lda #$80
    sta $4303
    lda #$01        ; from $01:8000
    sta $4304
    stz $4305
    lda #$04        ; 1 KiB
    sta $4306
    lda #$01
    sta $420B
    inc $0010
self:
    jmp self
.segment "HEADER"
    .byte "LOOPING NMI          "
    .byte $20, $00, $08, $00, $01, $00, $00
    .word $FFFF, $0000
.segment "VECTORS"
    .word 0, 0, 0, 0, 0, nmi, 0, 0
    .word 0, 0, 0, 0, 0, 0, reset, 0
)asm";

} // namespace hostile_carts

#endif
