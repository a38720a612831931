#pragma once
// Fine gain as a word: in gain mode 1 the instruments that keep their fine
// gain in motherboard word 33 (one word per sub-board from 33 on) hold it as
// fine gain x 2^22, so that 1.0 is 0x400000. The driver and the simulated
// instruments convert with this one scale.
namespace drv {

constexpr double kFineGainWordScale = 4194304.0; // 2^22

} // namespace drv
