#pragma once
// The modules of the build's steps, loaded while the server waits for its
// first client: the classes the template names and the multiplexer that
// the steps make. A build waits only for those still loading. Nothing of a
// module that fails to load is kept or told here: the build meets the
// failure itself and reports it as it would have without the early load.
namespace Assemblo {

// Starts the loading on a thread of its own (once; nothing while it runs).
void StartLoadingStepModules();
// Returns once the loading started last has ended and its thread is
// joined (at once without one).
void WaitForStepModules();
// The same, called by the server before it ends.
void EndLoadingStepModules();

} // namespace Assemblo
