#pragma once
// The mediation library's registration: every content type and named asset it brings.
namespace Tovanworks::Nimbrel {

// Registers the mediation types and the "NBSettings" named asset. Once per process, before loading.
void RegisterMediationTypes();

}  // namespace Tovanworks::Nimbrel
