#pragma once
// The preview feed's walk over an IFOML document, written here from the
// feed's selection patterns as a judge of the derivation: the calls it
// would make on the multiplexer, in order. 0 when the walk went through,
// negative when it failed.
#include <string>
#include <vector>

#include "DvdmlVerifier/IfomlDerivation.h"
#include "Xml/XmlNode.h"

namespace FeedWalk {

int Walk(const Discaro::Xml::Node& dvd, std::vector<DvdmlVerifier::FeedCall>& calls);

} // namespace FeedWalk
