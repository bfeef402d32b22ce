#pragma once
// The confinement of a decoder helper, put in force before it reads the first byte of a
// picture. Decoder libraries have faults (asserts, overflows, endless loops) that hostile
// files reach; confined, such a fault can cost one thumbnail and nothing else.
//
// In order: resource limits (address space outside sanitizer builds, CPU seconds over the
// helper's life, no core files), no new privileges, Landlock with no file-system access at all
// where the kernel has it, and a seccomp filter that allows only what decoding a descriptor
// needs (see the list in confine.cpp) and kills the process on anything else.

#include <string>

namespace tavrelo {

// Loads everything that decoders and metadata reading would otherwise load lazily on first
// use (time zone data, exiv2's tables, Qt's image thread pool), so that nothing needs a file
// once confined.
void PrepareForConfinement();

struct Confinement
{
    bool seccomp = false;
    bool landlock = false;
    bool addressLimit = false;
    std::string problem; // why seccomp could not be put in force; empty when it was
};

// Puts the confinement in force in two steps, because Landlock and no_new_privs reach only
// threads started after them, while the seccomp filter is synchronised onto every thread:
// ConfineProcess before the work thread starts, ConfineThreads on it before the first byte.
// Seccomp is required, the rest is taken where the kernel has it.
void ConfineProcess(Confinement &in);
void ConfineThreads(Confinement &in);

} // namespace tavrelo
