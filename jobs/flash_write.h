#pragma once

// What a flash erases and programs.
enum class FlashWrite {
    // The cartridge is read and compared with the image first: a sector-erase
    // chip gets only its differing sectors erased and programmed, a
    // chip-erase chip that already holds the image is left alone.
    Changed,
    // Every sector the image covers (or the whole chip) is erased and
    // programmed, whatever the cartridge holds.
    Full,
};
