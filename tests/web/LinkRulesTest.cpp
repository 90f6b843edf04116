/*
 * Tests the rules that turn a parsed page into work for the harvester's queues. These are wildcard
 * masks, taking a quoted address out of script text, resolving and normalizing addresses, and
 * ParseNode's choice of which links and pictures to queue. ParseNodeTest builds a fresh LinkRules
 * from its settings and the shared HarvestQueues on each Parse call, then drains the queues in
 * order. The tests vary hop count, site, masks and the file-type filter. They also seed the queues
 * with visited, failed and waiting addresses to show nothing is queued twice.
 */
#include "web/LinkRules.h"

#include "HarvestTestSupport.h"
#include "net/HtmlDocument.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(LinkRulesTest, WildcardMasks) {
  struct Case {
    const char *mask;
    const char *text;
    bool matches;
  };
  // Matching ignores case, '?' takes exactly one character, '[...]' a set or range and '[!...]'
  // its complement. The last case sets many stars against a long run of a's with no b and must
  // still answer false.
  const Case cases[] = {
      {"*", "", true},
      {"*", "http://h/a/b.jpg", true},
      {"*.jpg", "http://h/a/B.JPG", true},
      {"*.jpg", "http://h/a/b.jpeg", false},
      {"http://h/gallery/*", "http://h/gallery/x/y.html", true},
      {"http://h/gallery/*", "http://h/other/y.html", false},
      {"img??.*", "IMG01.png", true},
      {"img??.*", "img1.png", false},
      {"[a-c]at", "Bat", true},
      {"[a-c]at", "dat", false},
      {"[xyz]", "y", true},
      {"[!a]x", "bx", true},
      {"[!a]x", "ax", false},
      {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const Case &c : cases) {
    WildcardMask mask;
    ASSERT_TRUE(mask.Compile(c.mask)) << c.mask;
    EXPECT_EQ(mask.Matches(c.text), c.matches) << c.mask << " " << c.text;
  }
  WildcardMask broken;
  // An unclosed bracket fails to compile, and a mask left uncompiled then matches any text at all.
  EXPECT_FALSE(broken.Compile("*.[jp"));
  EXPECT_TRUE(broken.Matches("anything at all"));
}

TEST(LinkRulesTest, QuotedPartsResolutionAndFinalAddresses) {
  // QuotedPart gives the text between the first two single quotes; a lone quote or an empty pair
  // gives an empty string.
  EXPECT_EQ(QuotedPart("javascript:show('big/photo.jpg', 3)"), "big/photo.jpg");
  EXPECT_EQ(QuotedPart("javascript:show('only one"), "");
  EXPECT_EQ(QuotedPart("no quotes"), "");
  EXPECT_EQ(QuotedPart("''"), "");

  const QString base = "http://127.0.0.1:8080/gallery/index.html";
  // Surrounding spaces are trimmed and inner ones become %20.
  EXPECT_EQ(ResolveLink(base, " pics/a b.jpg "), "http://127.0.0.1:8080/gallery/pics/a%20b.jpg");
  EXPECT_EQ(ResolveLink(base, "show.php?id=1&amp;size=2"),
            "http://127.0.0.1:8080/gallery/show.php?id=1&size=2");
  // The fragment is dropped and '..' climbs out of the gallery folder.
  EXPECT_EQ(ResolveLink(base, "../top.html#part"), "http://127.0.0.1:8080/top.html");
  EXPECT_EQ(ResolveLink(base, "http://127.0.0.2/x.html"), "http://127.0.0.2/x.html");

  // A port is dropped only when it is the scheme's default, 80 for http and 443 for https; 80 on
  // https stays.
  EXPECT_EQ(FinalAddress("http://h.org:80/a/b.html?x=1"), "http://h.org/a/b.html?x=1");
  EXPECT_EQ(FinalAddress("https://h.org:443/a"), "https://h.org/a");
  EXPECT_EQ(FinalAddress("https://h.org:80/a"), "https://h.org:80/a");
  EXPECT_EQ(FinalAddress("http://h.org:8080/a"), "http://h.org:8080/a");
}

class ParseNodeTest : public testing::Test {
protected:
  const QString base_ = "http://127.0.0.1/gallery/index.html";
  // Each LinkRules gets this shared queue, so what ParseNode adds is still there after the rules
  // object is gone.
  std::shared_ptr<HarvestQueues> queues_ = std::make_shared<HarvestQueues>();
  TWWWSettings settings_;

  void Parse(const QByteArray &html, int hop = 0) {
    LinkRules rules(settings_, queues_);
    rules.ParseNode(base_, HtmlDocument::Parse(html), QString(), hop);
  }
  // Pages and Images drain a queue by peeking and marking each item done, so the next peek moves
  // on; done items then count as seen for later parses.
  std::vector<TPageLink> Pages() {
    std::vector<TPageLink> pages;
    while (const auto page = queues_->PeekPage()) {
      pages.push_back(*page);
      queues_->MarkPageDone(*page);
    }
    return pages;
  }
  std::vector<TImageLink> Images() {
    std::vector<TImageLink> images;
    while (const auto image = queues_->PeekImage()) {
      images.push_back(*image);
      queues_->MarkImageDone(*image);
    }
    return images;
  }
  static QString At(const QString &path) { return "http://127.0.0.1/gallery/" + path; }
};

TEST_F(ParseNodeTest, EveryElementGivesItsLinksAndPicturesTheirTargets) {
  Parse(R"html(<html><body background="bg.gif">
    <img src="loose.jpg">
    <a href="big1.html"><img src="thumb1.jpg"><span><img src="deep.png"></span></a>
    <a href="photo.jpg">direct</a>
    <table><tr><td background="cell.gif"><th background="head.gif"></table>
    <input type="image" src="button.gif">
    <iframe src="frame.html"></iframe>
    <map><area href="area.html"></map>
    <a href="javascript:popup('big/p1.jpg')">script</a>
    <a href="#" onclick="show('p2.jpeg'); return false">click</a>
    <a href="my page.html?a=1&amp;amp;b=2">blank</a>
    <a href="mailto:someone@127.0.0.1">mail</a>
    <a href="news:comp.lang">news</a>
    </body></html>)html");
  std::vector<std::pair<QString, QString>> images;
  for (const TImageLink &image : Images()) {
    EXPECT_EQ(image.Referrer, base_);
    images.emplace_back(image.URL, image.TargetLink);
  }
  // A picture inside a link carries that link as its target, even when nested in a span.
  // Backgrounds, input buttons, direct picture links and pictures named in script have no target.
  const std::vector<std::pair<QString, QString>> expectedImages = {
      {At("bg.gif"), ""},
      {At("loose.jpg"), ""},
      {At("thumb1.jpg"), At("big1.html")},
      {At("deep.png"), At("big1.html")},
      {At("photo.jpg"), ""},
      {At("cell.gif"), ""},
      {At("head.gif"), ""},
      {At("button.gif"), ""},
      {At("big/p1.jpg"), ""},
      {At("p2.jpeg"), ""},
  };
  EXPECT_EQ(images, expectedImages);

  std::vector<QString> pages;
  for (const TPageLink &page : Pages()) {
    // Everything found on a page parsed at hop 0 is queued at hop 1.
    EXPECT_EQ(page.HopCount, 1);
    pages.push_back(page.URL);
  }
  // The link straight to a picture is also a page; the script's quoted
  // addresses are pages too when the rules allow. No mail or news.
  const std::vector<QString> expectedPages = {
      At("big1.html"),  At("photo.jpg"), At("frame.html"), At("area.html"),
      At("big/p1.jpg"), At("p2.jpeg"),   At("index.html"), At("my%20page.html?a=1&b=2"),
  };
  EXPECT_EQ(pages, expectedPages);
}

TEST_F(ParseNodeTest, HopsSitesMasksAndTheFileFilterDecide) {
  const QByteArray html = R"(<a href="next.html"><img src="a.jpg"></a>
      <a href="http://127.0.0.2/away.html"><img src="http://127.0.0.2/b.png"></a>
      <a href="sub/other.htm">x</a><img src="c.gif"><img src="show.php?id=4">)";

  // Depth 0 keeps the crawl on the start page; its pictures still come.
  settings_.CheckEntireWebSite = false;
  // A limit of 0 with a page at hop 0 queues no page, yet all four pictures on the page still
  // come.
  settings_.MaxHopCount = 0;
  Parse(html);
  EXPECT_TRUE(Pages().empty());
  EXPECT_EQ(Images().size(), 4u);

  // One hop further, on the same site only.
  queues_ = std::make_shared<HarvestQueues>();
  settings_.MaxHopCount = 2;
  // At hop 1 with a limit of 2 only the same-site pages next.html and sub/other.htm are queued;
  // away.html is on another host.
  Parse(html, 1);
  std::vector<QString> pages;
  for (const TPageLink &page : Pages())
    pages.push_back(page.URL);
  EXPECT_EQ(pages, std::vector<QString>({At("next.html"), At("sub/other.htm")}));
  Parse(html, 2);
  EXPECT_TRUE(Pages().empty());

  // Another site when allowed; the page mask; the image mask and the type
  // filter (a script's picture has no type to judge and passes).
  queues_ = std::make_shared<HarvestQueues>();
  settings_.SameWebSite = false;
  settings_.PageMask = "*.html";
  settings_.ImageMask = "*127.0.0.1*";
  settings_.FileTypeFilter = 2; // JPEG only
  Parse(html, 1);
  pages.clear();
  for (const TPageLink &page : Pages())
    pages.push_back(page.URL);
  EXPECT_EQ(pages, std::vector<QString>({At("next.html"), "http://127.0.0.2/away.html"}));
  std::vector<QString> images;
  for (const TImageLink &image : Images())
    images.push_back(image.URL);
  EXPECT_EQ(images, std::vector<QString>({At("a.jpg"), At("show.php?id=4")}));

  // A site-wide crawl stays on the site whatever SameWebSite says.
  queues_ = std::make_shared<HarvestQueues>();
  // Default settings crawl the entire site, so even at hop 7 the two same-site pages are queued,
  // while away.html stays out although SameWebSite is false.
  settings_ = TWWWSettings();
  settings_.SameWebSite = false;
  Parse(html, 7);
  pages.clear();
  for (const TPageLink &page : Pages())
    pages.push_back(page.URL);
  EXPECT_EQ(pages, std::vector<QString>({At("next.html"), At("sub/other.htm")}));
}

TEST_F(ParseNodeTest, VisitedFailedAndQueuedLinksAreNotTakenAgain) {
  // Seeds a visited page, a failed page, a finished picture and a page still waiting at hop 3.
  queues_->AddPage(At("seen.html"), "", 0);
  queues_->MarkPageDone(*queues_->PeekPage());
  queues_->AddPage(At("BROKEN.html"), "", 0);
  queues_->FailPage(*queues_->PeekPage());
  queues_->AddImage(At("done.jpg"), "", "");
  queues_->MarkImageDone(*queues_->PeekImage());
  queues_->AddPage(At("queued.html"), "", 3);
  // Addresses compare without case, so SEEN.html and broken.html match their seeded forms, while
  // broken.html.gif is a different address and is taken.
  Parse(R"(<a href="SEEN.html">1</a><a href="broken.html">2</a><a href="queued.html">3</a>
           <img src="done.jpg"><img src="broken.html.gif">)",
        1);
  const auto pages = Pages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].URL, At("queued.html"));
  // Finding the waiting page again from a hop-1 page lowers its count from 3 to 1 + 1 = 2, and it
  // stays a single entry.
  EXPECT_EQ(pages[0].HopCount, 2);
  const auto images = Images();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].URL, At("broken.html.gif"));
}

} // namespace
