/*
 * Tests reading, writing and editing sync setting files. Ids are written as upper-case hex and
 * read leniently. Master and device files survive a save and load. Foreign, malformed or missing
 * files load as empty settings. Node operations follow fixed rules for matching, stamping,
 * collecting and comparison. writeText creates the input files in a temporary folder.
 */
#include "devices/SyncSetting.h"

#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Writes the text to the named file in the temporary folder and returns it. A failed write fails
// the test but still returns the file.
juce::File writeText (const tvtest::TempFolder& tmp, const char* name, const juce::String& text)
{
    const juce::File file (tmp.file (name));
    EXPECT_TRUE (file.replaceWithText (text));
    return file;
}
}

TEST (SyncSettingTest, IdsAreWrittenAsUpperCaseHexAndReadLeniently)
{
    EXPECT_EQ (syncIdToHex (0), "0");
    EXPECT_EQ (syncIdToHex (255), "FF");
    // -1 is written as its 64-bit two's-complement hex.
    EXPECT_EQ (syncIdToHex (-1), "FFFFFFFFFFFFFFFF");

    tvtest::TempFolder tmp;
    // The input tests leniency: lower-case "ff" and "0xFF" both read as 255, the stamp " -5" has a
    // leading space, the root element is in lower case, and the last NODE has no attributes.
    const auto file = writeText (tmp, "m.xml",
                                 "<master_playlist AutomaticSync=\"yes\"><PRODUCT Name=\"p\" Version=\"1.2\"/>"
                                 "<PLAYLISTS><NODE Id=\"ff\" Attribute=\"1\" Timestamp=\" -5\"/><NODE Id=\"0xFF\" ParentId=\"ff\"/>"
                                 "<NODE/></PLAYLISTS></master_playlist>");
    MasterSyncSetting master (file);
    EXPECT_TRUE (master.isAutomaticSync());
    EXPECT_EQ (master.getProductName(), "p");
    ASSERT_EQ (master.getNodes().size(), 3u);   // a node with id 0 read from a file stays
    EXPECT_EQ (master.getNodes()[0]->id, 255);
    EXPECT_EQ (master.getNodes()[0]->timestamp, -5);
    EXPECT_EQ (master.getNodes()[1]->id, 255);
    EXPECT_EQ (master.getNodes()[1]->parentId, 255);
    // The node without an Id attribute reads as id 0.
    EXPECT_EQ (master.getNodes()[2]->id, 0);

    // A foreign root does not load.
    MasterSyncSetting notMaster (writeText (tmp, "d.xml", "<Sync><Playlists><NODE Id=\"1\"/></Playlists></Sync>"));
    EXPECT_TRUE (notMaster.getNodes().empty());
    MasterSyncSetting missing (juce::File (tmp.file ("none.xml")));
    EXPECT_TRUE (missing.getNodes().empty());
}

TEST (SyncSettingTest, BaseAndDeviceFilesRoundTrip)
{
    tvtest::TempFolder tmp;
    MasterSyncSetting master ("tunevault", "1.0");
    master.setAutomaticSync (true);
    master.addNode (1, 1, 1000, 0, "Folder", 0, 0);
    master.addNode (2, 0, 2000, 1, "List", 0, 7);
    master.addNode (-2, 4, 3, 0, "iTunes", 1, 0);
    master.save (juce::File (tmp.path()));   // a folder: folder/fileName
    const juce::File masterFile (tmp.file ("masterPlaylists3.xml"));
    ASSERT_TRUE (masterFile.existsAsFile());
    tvtest::saveArtifact (masterFile.getFullPathName().toStdString());
    const auto text = masterFile.loadFileAsString();
    // Spaces and line breaks are removed so formatting cannot affect the match. AutomaticSync is
    // written as "1", although "yes" was accepted when reading.
    EXPECT_TRUE (text.replaceCharacters ("\r\n", "  ").removeCharacters (" ").contains ("<MASTER_PLAYLISTVersion=\"3.0.0\"AutomaticSync=\"1\">"));
    EXPECT_TRUE (text.contains ("Company=\"Vantorm\""));
    // The node with id -2 is written as 64-bit hex.
    EXPECT_TRUE (text.contains ("Id=\"FFFFFFFFFFFFFFFE\""));
    EXPECT_FALSE (text.contains ("List"));   // names stay in memory

    MasterSyncSetting back (juce::File (tmp.path()));
    // Reading back gives the same ids, attributes and stamps as the master that was saved.
    EXPECT_FALSE (back.differsFrom (&master));
    EXPECT_EQ (back.getProductVersion(), "1.0");
    EXPECT_EQ (back.findNode (-2)->libType, 1);

    DeviceSyncSetting device (42, true, false, false);
    device.addNode (5, 0, 77, 0, "A", 0, 9);
    const juce::File deviceFile (tmp.file ("playlists3.sync"));
    device.save (deviceFile);
    tvtest::saveArtifact (deviceFile.getFullPathName().toStdString());
    // The writer wraps long attribute lists, so compare with the line breaks folded.
    const auto deviceText = deviceFile.loadFileAsString().replaceCharacters ("\r\n", "  ");
    EXPECT_TRUE (deviceText.removeCharacters (" ").contains ("<SyncDBID=\"42\"AutomaticSync=\"1\"AllPlaylists=\"0\"IncludeCue=\"1\"ForcedSync=\"0\"Timestamp=\"0\">"))
        << deviceText;
    DeviceSyncSetting deviceBack (deviceFile);
    EXPECT_EQ (deviceBack.getDbId(), 42);
    EXPECT_TRUE (deviceBack.isAutomaticSync());
    // The first getDevId argument here is libType 0, and node 5 carries device id 9.
    EXPECT_EQ (deviceBack.getDevId (0, 5), 9);
    EXPECT_EQ (deviceBack.findIdByDevId (9), 5);
    EXPECT_EQ (deviceBack.getTimestamp (5), 77);
}

TEST (SyncSettingTest, RepeatedListElementsAndIncludeCue)
{
    tvtest::TempFolder tmp;
    MasterSyncSetting master (writeText (tmp, "m.xml", "<MASTER_PLAYLIST><PLAYLISTS><NODE Id=\"1\"/></PLAYLISTS>"
                                                       "<PLAYLISTS><NODE Id=\"2\"/></PLAYLISTS></MASTER_PLAYLIST>"));
    // When PLAYLISTS appears twice in a master file, only the last section's nodes remain.
    ASSERT_EQ (master.getNodes().size(), 1u);
    EXPECT_EQ (master.getNodes()[0]->id, 2);

    DeviceSyncSetting device (writeText (tmp, "d.sync", "<sync IncludeCue=\"0\" ForcedSync=\"1\"><Playlists><NODE Id=\"1\" Dev_ID=\"3\"/></Playlists>"
                                                        "<PLAYLISTS><NODE Id=\"2\"/></PLAYLISTS></sync>"));
    // A device file keeps the nodes of both sections, whatever the case of their element names.
    EXPECT_EQ (device.getNodes().size(), 2u);
    // IncludeCue="0" in the file still reads as true, and the save writes it as "1".
    EXPECT_TRUE (device.getIncludeCue());
    EXPECT_TRUE (device.isForcedSync());
    device.save (juce::File (tmp.file ("d.sync")));
    EXPECT_TRUE (juce::File (tmp.file ("d.sync")).loadFileAsString().contains ("IncludeCue=\"1\""));

    // Unreadable text leaves the defaults: no nodes, IncludeCue on, database id 0.
    DeviceSyncSetting garbage (writeText (tmp, "g.sync", "not xml <<"));
    EXPECT_TRUE (garbage.getNodes().empty());
    EXPECT_TRUE (garbage.getIncludeCue());
    EXPECT_EQ (garbage.getDbId(), 0);
}

TEST (SyncSettingTest, NodeOperations)
{
    MasterSyncSetting s ("p", "v");
    // addNode drops id 0, unlike file reading, which keeps it.
    s.addNode (0, 0, 0, 0, "zero", 0, 0);
    EXPECT_TRUE (s.getNodes().empty());
    s.addNode (10, 1, 5, 0, "Folder", 0, 0);
    s.addNode (11, 0, 6, 10, "Child", 0, 0);
    s.addNode (12, 0, 7, 0, "Top", 0, 0);
    // The same id with a different libType is a separate, fourth node.
    s.addNode (11, 0, 8, 0, "Same id in iTunes", 1, 0);

    const auto before = juce::Time::currentTimeMillis();
    // A timestamp of -1 stamps the current time, and a parent of -1 keeps the old parent.
    EXPECT_TRUE (s.updateNode (12, 0, -1, -1));
    EXPECT_GE (s.getTimestamp (12), before);
    EXPECT_EQ (s.findNode (12)->parentId, 0);
    // Nodes are matched by id and libType, so this updates the libType 1 node 11, the fourth in
    // order.
    EXPECT_TRUE (s.updateNode (11, 1, 99, 10));
    EXPECT_EQ (s.getNodes()[3]->timestamp, 99);
    EXPECT_EQ (s.getNodes()[3]->parentId, 10);
    // No node has id 12 with libType 1, so nothing is updated.
    EXPECT_FALSE (s.updateNode (12, 1, 0, 0));

    juce::Array<int64_t> ids;
    s.collectIds (ids);
    // Ids come back in ascending order with duplicates kept; they were inserted as 10, 11, 12, 11.
    EXPECT_EQ (ids, juce::Array<int64_t> ({ 10, 11, 11, 12 }));

    std::vector<const SyncNode*> children;
    // Only children of folder 10 with libType 0 are collected.
    s.collectChildren (10, 0, children);
    ASSERT_EQ (children.size(), 1u);
    EXPECT_EQ (children[0]->name, "Child");

    // Removing a top-level node touches nothing else; removing a child stamps its folder.
    s.removeNode (12);
    EXPECT_EQ (s.getTimestamp (10), 5);
    // The first node with id 11 is removed, the child of folder 10, so the folder is stamped now.
    s.removeNode (11);
    EXPECT_GE (s.getTimestamp (10), before);
    EXPECT_TRUE (s.containsId (11));   // the iTunes node with the same id is next
    // Removing an unknown id changes nothing.
    s.removeNode (12345);

    // Only ids, attributes and timestamps are compared.
    MasterSyncSetting a ("p", "v"), b ("p", "v");
    a.addNode (1, 0, 5, 0, "x", 0, 1);
    b.addNode (1, 0, 5, 3, "y", 1, 2);
    // The nodes differ in parent, name, libType and device id, yet they compare equal.
    EXPECT_FALSE (a.differsFrom (&b));
    // A null setting always counts as different.
    EXPECT_TRUE (a.differsFrom (nullptr));
    b.updateNode (1, 1, 6, -1);
    EXPECT_TRUE (a.differsFrom (&b));
    b.addNode (2, 0, 0, 0, "", 0, 0);
    // An extra node makes the settings differ.
    EXPECT_TRUE (a.differsFrom (&b));

    DeviceSyncSetting d;
    d.addNode (1, 0, 0, 0, "", 0, 0);
    d.addNode (2, 0, 0, 0, "", 0, 0);
    d.setDevId (2, 8);
    juce::Array<int> devIds;
    d.collectDevIds (devIds);
    // A node without a device id contributes 0, and setDevId placed device id 8 on node 2.
    EXPECT_EQ (devIds, juce::Array<int> ({ 0, 8 }));
    // An unknown device id gives 0.
    EXPECT_EQ (d.findIdByDevId (7), 0);
}
