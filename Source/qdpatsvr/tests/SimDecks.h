#pragma once
// Simulated camcorders for the tests that also see the windowing layer
// (whose picture types the media layer's headers clash with).
#include <cstddef>
#include <cstdint>
#include <memory>

namespace QdpatsvrTest {

struct Deck;
// A DV camcorder answering the maker's STATUS with status (-1: another
// maker's), plugged into this process's bus.
std::shared_ptr<Deck> PlugDeck(std::uint64_t eui, int status);
void UnplugDeck(const std::shared_ptr<Deck>& deck);
std::size_t ExchangeCount(const std::shared_ptr<Deck>& deck);

} // namespace QdpatsvrTest
