/*
 * Wraps a simulated tape deck in an opaque handle, so that tests can plug it into the process's
 * tape bus, unplug it and count the host statuses it recorded without seeing the media layer's
 * types.
 */
#include "SimDecks.h"

#include "TapeDriver/SimTape.h"
#include "TapeDriver/TapeBus.h"

namespace QdpatsvrTest {

using namespace Discaro::TapeDriver;

struct Deck {
    std::shared_ptr<SimTapeDeck> deck;
};

std::shared_ptr<Deck> PlugDeck(std::uint64_t eui, int status)
{
    DeviceIdentity id;
    id.model = "Sim Camcorder";
    id.eui64 = eui;
    auto d = std::make_shared<Deck>();
    d->deck = std::make_shared<SimTapeDeck>(id);
    d->deck->SetCameraStatus(status);
    TapeBus::Instance().Plug(d->deck);
    return d;
}

void UnplugDeck(const std::shared_ptr<Deck>& deck)
{
    TapeBus::Instance().Unplug(deck->deck);
}

std::size_t ExchangeCount(const std::shared_ptr<Deck>& deck)
{
    return deck->deck->HostStatuses().size();
}

} // namespace QdpatsvrTest
