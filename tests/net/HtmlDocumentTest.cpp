/*
 * Tests HtmlDocument::Parse, which turns markup into a flat element list in page order. Each
 * element has a lowercase name, attributes, a parent index and a depth. The tests cover attribute
 * lookup that ignores name case and decodes entities, title whitespace, a Latin-1 page, junk input
 * that still yields the implied elements, and very deep nesting parsed on a thread with a 1 MiB
 * stack.
 */
#include "net/HtmlDocument.h"

#include <QThread>

#include <gtest/gtest.h>

namespace {

TEST(HtmlDocumentTest, GivesElementsWithAttributesInPageOrder) {
  const HtmlDocument document =
      HtmlDocument::Parse("<HTML><head><TITLE>My  Pictures</TITLE><base HREF=\"http://h/base/\"></head>"
                          "<body background=bg.jpg><A href=\"one.html\" Class=x>one</a>"
                          "<img SRC='pic.jpg' alt=\"a &amp; b\"><my-widget data-src=w.png></my-widget>"
                          "<frameset><frame src=f.html></frameset></body></html>");
  std::vector<QString> names;
  for (const auto &element : document.Elements())
    names.push_back(element.name);
  // The frameset and frame inside body are absent from the list, while the custom my-widget
  // element is kept.
  EXPECT_EQ(names, (std::vector<QString>{"html", "head", "title", "base", "body", "a", "img", "my-widget"}));
  // The two spaces in the title collapse to one.
  EXPECT_EQ(document.Title(), "My Pictures");
  const auto links = document.ElementsNamed("a");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(HtmlDocument::Attribute(*links[0], "href"), "one.html");
  EXPECT_EQ(HtmlDocument::Attribute(*links[0], "class"), "x");
  EXPECT_EQ(HtmlDocument::Attribute(*document.ElementsNamed("img")[0], "alt"), "a & b");
  EXPECT_EQ(HtmlDocument::Attribute(*document.ElementsNamed("base")[0], "href"), "http://h/base/");
  EXPECT_FALSE(HtmlDocument::HasAttribute(*links[0], "src"));
  // Parents point back up the tree.
  const auto &elements = document.Elements();
  // parent is an index into Elements(). The depth counts from html at 0, through body at 1, to the
  // link at 2.
  EXPECT_EQ(elements[size_t(links[0]->parent)].name, "body");
  EXPECT_EQ(links[0]->depth, 2);

  // A frameset page keeps its frames.
  const HtmlDocument frames = HtmlDocument::Parse(
      "<html><frameset cols=\"50%,50%\"><frame src=a.html><frame src=b.html></frameset></html>");
  // A frameset placed directly under html keeps both of its frames.
  ASSERT_EQ(frames.ElementsNamed("frame").size(), 2u);
  EXPECT_EQ(HtmlDocument::Attribute(*frames.ElementsNamed("frame")[1], "src"), "b.html");
}

TEST(HtmlDocumentTest, ReadsLatinOnePagesAndSurvivesJunk) {
  // Byte 0xE9 read as ISO-8859-1 must give the same character as the two UTF-8 bytes in the
  // expected text.
  const HtmlDocument latin = HtmlDocument::Parse("<a href=\"caf\xE9.jpg\">x</a>", "ISO-8859-1");
  ASSERT_EQ(latin.ElementsNamed("a").size(), 1u);
  EXPECT_EQ(HtmlDocument::Attribute(*latin.ElementsNamed("a")[0], "href"),
            QString::fromUtf8("caf\xC3\xA9.jpg"));

  for (const QByteArray &junk : {QByteArray(), QByteArray("\0\0\xff<", 4), QByteArray("<<<>>></a></b>"),
                                 QByteArray("<a href=\"unterminated")}) {
    const HtmlDocument document = HtmlDocument::Parse(junk);
    EXPECT_FALSE(document.Elements().empty()); // at least html, head, body
  }
}

// A hostile page nests elements far deeper than any real one. It must not
// exhaust a worker thread's stack, and the links in it are still found.
TEST(HtmlDocumentTest, DeeplyNestedPagesParseOnASmallStack) {
  // Alternating span and div tags 20000 or 200000 deep must parse within 60 seconds. The depth
  // stays capped at 1024, yet the links before, inside and after the deep nesting are all found,
  // along with the single img.
  for (const int depth : {20000, 200000}) {
    QByteArray html = "<html><body><a href=\"first.html\">first</a>";
    for (int i = 0; i < depth; ++i)
      html += i % 2 ? "<div>" : "<span class=s>";
    html += "<a href=\"deep.html\">deep</a><img src=deep.jpg>";
    html += "</span></div>";
    html += "<a href=\"last.html\">last</a>";

    HtmlDocument document;
    // The thread writes into document by reference, and the results are read only after wait
    // reports that the thread has finished.
    std::unique_ptr<QThread> worker(QThread::create([&] { document = HtmlDocument::Parse(html); }));
    worker->setStackSize(1024 * 1024);
    worker->start();
    ASSERT_TRUE(worker->wait(QDeadlineTimer(60000))) << depth;

    QStringList links;
    for (const auto *link : document.ElementsNamed("a"))
      links.append(HtmlDocument::Attribute(*link, "href"));
    EXPECT_TRUE(links.contains("first.html")) << depth;
    EXPECT_TRUE(links.contains("deep.html")) << depth;
    EXPECT_TRUE(links.contains("last.html")) << depth;
    ASSERT_EQ(document.ElementsNamed("img").size(), 1u) << depth;
    int deepest = 0;
    for (const auto &element : document.Elements())
      deepest = std::max(deepest, element.depth);
    EXPECT_LE(deepest, 1024) << depth;
  }
}

} // namespace
