/*
 * Puts a loaded tape in a simulated deck and ties the deck's unplugging to a type-erased handle.
 */
#include "AutomaticRoad.h"

#include "TapeDriver/SimTape.h"
#include "TapeDriver/TapeBus.h"

namespace DcaroARoad {

std::shared_ptr<void> PlugCamcorder(const std::string& tape, std::string& error)
{
    using namespace Discaro::TapeDriver;
    const std::shared_ptr<SimTapeCassette> cassette = LoadTape(tape, &error);
    if (!cassette) return nullptr;
    const std::shared_ptr<SimTapeDeck> deck = PlugDeck(cassette, "Sim Camcorder", 0x0080450000A0700Dull);
    // The deleter deletes nothing itself; its captured copy keeps the deck alive until Unplug has
    // run.
    return std::shared_ptr<void>(deck.get(), [deck](void*) { TapeBus::Instance().Unplug(deck); });
}

} // namespace DcaroARoad
