/*
 * An in-memory CollectionSource for tests. addTrack and addList fill owned arrays and a map from
 * list id to track ids, and tests fill the records map directly with each path's beat grid and
 * cues. Every query hands back fresh copies, so a caller may own and change what it gets without
 * touching the stored data.
 */
#pragma once
#include "library/interchange/CollectionSource.h"

#include <map>
#include <vector>

namespace tvtest
{
/** A library held in memory for the export: tracks, a list tree and the tracks of each list,
    and a load record (beat grid and cues) per file path. */
class FakeCollection : public db::CollectionSource
{
public:
    struct Record
    {
        std::vector<db::BeatGridEntry> beats;
        std::vector<analyzer::CueRecord> cues;
    };

    /* The collection keeps ownership of the new track. The returned reference lets a test set
       further fields, and it stays valid as long as the collection does. */
    db::RowDataTrack& addTrack (int32_t id, const juce::String& title, const juce::String& path)
    {
        auto* t = new db::RowDataTrack();
        t->id = id;
        t->setName (title);
        t->filePath = path;
        tracks.add (t);
        return *t;
    }

    /* Calling this again with an id already in use adds a second list and replaces the member ids
       stored for that id. */
    db::ListDataPlaylist& addList (int32_t id, const juce::String& name, uint8_t attribute, int32_t parent,
                                   std::vector<int32_t> trackIds = {})
    {
        auto* l = new db::ListDataPlaylist (id, name);
        l->attribute = attribute;
        l->parentId = parent;
        lists.add (l);
        members[id] = std::move (trackIds);
        return *l;
    }

    std::unique_ptr<juce::OwnedArray<db::RowDataTrack>> getAllTracksCopy() override
    {
        auto out = std::make_unique<juce::OwnedArray<db::RowDataTrack>>();
        for (auto* t : tracks)
            out->add (new db::RowDataTrack (*t));
        return out;
    }

    /* The first three arguments are ignored. Children of parent come back in the order they were
       added, and a parent with no children gives an empty array. */
    std::unique_ptr<juce::OwnedArray<db::ListDataPlaylist>> getListItems (int32_t, int32_t, int32_t, int32_t parent) override
    {
        auto out = std::make_unique<juce::OwnedArray<db::ListDataPlaylist>>();
        for (auto* l : lists)
            if (l->parentId == parent)
                out->add (new db::ListDataPlaylist (*l));
        return out;
    }

    /* Rows follow the order of the member ids, and a member id without a matching track is
       skipped. An id never given to addList reads as an empty list, because operator[] adds that
       empty entry to members. */
    std::unique_ptr<juce::OwnedArray<db::RowDataTrack>> getTracksOfList (int32_t, int32_t, int32_t, int32_t listId, int32_t) override
    {
        auto out = std::make_unique<juce::OwnedArray<db::RowDataTrack>>();
        for (auto id : members[listId])
            for (auto* t : tracks)
                if (t->id == id)
                    out->add (new db::RowDataTrack (*t));
        return out;
    }

    /* Returns null when no record was stored under exactly this path string. Otherwise the beat
       grid and every cue are copied into a new record that the caller owns. */
    std::unique_ptr<db::TrackLoadRecord> loadTrackRecord (const juce::String& path) override
    {
        const auto it = records.find (path);
        if (it == records.end())
            return nullptr;
        auto record = std::make_unique<db::TrackLoadRecord>();
        record->beatGrid = it->second.beats;
        for (const auto& c : it->second.cues)
            record->cues.add (new analyzer::CueRecord (c));
        return record;
    }

    juce::OwnedArray<db::RowDataTrack> tracks;
    juce::OwnedArray<db::ListDataPlaylist> lists;
    std::map<int32_t, std::vector<int32_t>> members;
    /* Keyed by file path; no add method writes to it, so tests fill it directly. */
    std::map<juce::String, Record> records;
};
}
