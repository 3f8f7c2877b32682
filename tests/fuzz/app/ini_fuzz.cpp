// The INI reader and writer on arbitrary bytes: nothing crashes, a write is read back, and a
// write never changes another key.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/ini_document.h"

using velmora::IniDocument;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    IniDocument doc = IniDocument::Parse(bytes);
    const char* keys[] = {"autoTest", "PtzSpeed", "pass", "filePath", "type1"};
    const char* sections[] = {"Config", "PresetInfo"};
    std::string before[2][5];
    bool had[2][5] = {};
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < 5; ++k)
            if (auto v = doc.Get(sections[s], keys[k])) {
                if (v->size() > 3 * IniDocument::kMaxValueBytes) std::abort();  // cut at 259 file bytes
                before[s][k] = *v;
                had[s][k] = true;
            }

    doc.Set("Config", "autoTest", "1");
    IniDocument again = IniDocument::Parse(doc.Serialize());
    if (again.Get("Config", "autoTest") != std::optional<std::string>("1")) std::abort();
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < 5; ++k) {
            if (s == 0 && k == 0) continue;
            auto v = again.Get(sections[s], keys[k]);
            if (v.has_value() != had[s][k] || (v && *v != before[s][k])) std::abort();
        }
    return 0;
}
