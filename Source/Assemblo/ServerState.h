#pragma once
// Whether this process is serving the build class: set by the serving loop
// (Server.h), read by a build, which then ends the server when one of its
// workers outlived its stop. Apart from Server.h, which hosts the build.

namespace Assemblo {

bool Serving();
void SetServing(bool serving);

} // namespace Assemblo
