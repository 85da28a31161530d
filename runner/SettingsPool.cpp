/*
 * Deduplicates settings maps by bucketing them under hashOf and comparing for equality within a
 * bucket. An equal map seen earlier is assigned over the caller's; otherwise the caller's map
 * joins the bucket.
 */
#include "runner/SettingsPool.h"

void SettingsPool::share(SettingsMap& settings)
{
    // Equal hashes do not prove equal maps, so a bucket keeps every distinct map that hashed to
    // it.
    QVector<SettingsMap>& candidates = byHash_[hashOf(settings)];
    for (const SettingsMap& kept : qAsConst(candidates)) {
        if (kept == settings) {
            settings = kept;
            return;
        }
    }
    candidates.append(settings);
}

uint SettingsPool::hashOf(const SettingsMap& settings)
{
    uint hash = 0;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        hash = hash * 31 + (qHash(it.key()) ^ (qHash(it.value()) * 17));
    return hash;
}
