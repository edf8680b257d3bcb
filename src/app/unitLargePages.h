#pragma once
// Memory for a short-lived command: large buffers on large pages.

namespace pelmora {

// Asks the allocator to serve buffers below 32 MiB from one heap that is
// reserved up front and backed by 2 MiB pages where the system allows it
// (transparent huge pages on request), and to keep freed memory for reuse
// rather than give it back. A picture of 1024x1024 takes 4 MiB at each
// step (decoded, settled, encoded): on 4 KiB pages that is a thousand page
// faults a step, which on a virtual machine cost more than decoding the
// picture. Buffers of 2 MiB or more then start on a large page's boundary
// (the program's operator new), so that none shares its first large page
// with small allocations. Called once, first thing in main, by commands
// that end soon after their work; anything the system refuses leaves the
// defaults.
void PreferLargePages();

} // namespace pelmora
