// The instructions of the processor that the checksums can use beyond the
// x86-64 base, asked of the processor the first time a checksum needs to
// know: a run that works out none asks nothing.
#pragma once

namespace rosterix {

// SSE 4.2, with its CRC-32C instruction.
bool processorHasSse42();
// AVX2, with the operating system keeping the vector registers across a
// switch of task.
bool processorHasAvx2();
// AVX-512 Foundation, its registers kept likewise.
bool processorHasAvx512();

}  // namespace rosterix
