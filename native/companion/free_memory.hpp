#pragma once
// What differs between systems in handing freed memory back.

namespace veltra::companion {

// The heap keeps what freed allocations leave, spread between those still in
// use, for the next ones; after many connections have gone this hands the
// whole pages of it back to the system.
void give_back_free_memory();

}  // namespace veltra::companion
