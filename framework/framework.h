#pragma once
// The framework library's registration: every content type and named asset it brings.
namespace Tovanworks::Kelvane {

// Registers the framework's asset and component types and its named assets ("Endpoints",
// "KVNSettings"), so content files and --set can name them. Once per process, before loading.
void RegisterFrameworkTypes();

}  // namespace Tovanworks::Kelvane
