// erp-demo-site: a small stand-in for the operator's ERP site, on 127.0.0.1 only.
//
//   erp-demo-site PORT [--login=302|200|500|hang] [--page-delay=MS] [--assets-kib=N] [--tables]
//                 [--libraries=NODE_MODULES]
//
// PORT 0 picks a free port. The first line printed is "listening on http://127.0.0.1:PORT/".
// Every sign-in, page view and download is printed as one line, for people and for tests.
#include <httplib.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <pthread.h>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace {

// Guards gMacOfSession, every line Log prints, and gStopped with its condition variable. Request
// handlers run on the pool's threads, so all of these are reached from several threads at once.
std::mutex gMutex;
// Notified once, after gStopped is set, to wake every Waited call at once so held requests and
// paced downloads end.
std::condition_variable gStopping;
// Set once by the signal thread and never cleared.
bool gStopped = false;
// Filled by /login_mac and read by StartPage; a repeated sjnumber keeps only its latest mac.
std::map<std::string, std::string> gMacOfSession;  // sjnumber -> mac

// Prints and flushes each line under gMutex, so lines from concurrent handlers never interleave
// and a process reading the output through a pipe sees each line as soon as it is logged.
void Log(const std::string& line)
{
    std::lock_guard lock(gMutex);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Escapes the four characters that would end an HTML text node or a double-quoted attribute: 'a<b'
// becomes 'a&lt;b'. Every other byte, including UTF-8 sequences, passes through unchanged.
std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Keeps letters, digits and '.', '-', '_', '~', and writes every other byte as '%' followed by the
// hex digits of its high and low nibble, so a space (0x20) becomes '%20'. Working on unsigned
// bytes, it encodes a UTF-8 name byte by byte, as filename*=UTF-8'' and query strings expect.
std::string PercentEncode(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// One downloadable document. Path is both its route and its link target, Name goes into
// Content-Disposition, MimeType into Content-Type, and Label is the link text on the start page.
struct Document {
    const char* Path;       // what the link points at
    const char* Name;       // the file name the site suggests
    const char* MimeType;
    const char* Label;
};

// Each entry becomes a route in main and a link on the start page; the first is also the table
// pages' document link.
const Document kDocuments[] = {
    {"/files/sales-report.xlsx", "2026年11月销售报表.xlsx",
     "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "11月销售报表（Excel）"},
    {"/files/stock-list.xls", "库存清单.xls", "application/vnd.ms-excel", "库存清单（Excel 97-2003）"},
    {"/files/contract.docx", "采购合同模板.docx",
     "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "采购合同模板（Word）"},
    {"/files/minutes.doc", "会议纪要.doc", "application/msword", "会议纪要（Word 97-2003）"},
};

// The shared head of the site's pages. Page fills %TITLE% and closes the main and body elements
// left open here.
const char* kPageHead = R"(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>%TITLE%</title>
<style>
 body { font-family: "Noto Sans CJK SC", "WenQuanYi Zen Hei", sans-serif; margin: 0; background: #f4f6f9; color: #1d2733; }
 header { background: #1f4e79; color: #fff; padding: 14px 28px; font-size: 22px; }
 main { padding: 20px 28px; }
 section { background: #fff; border: 1px solid #d8dee6; border-radius: 6px; padding: 14px 20px; margin-bottom: 16px; }
 h2 { font-size: 17px; margin: 0 0 10px; color: #1f4e79; }
 li { margin: 8px 0; } a { color: #0b5cad; } .hint { color: #6b7785; font-size: 13px; }
 table td { padding: 3px 14px 3px 0; } code { font-size: 15px; }
 .ways button, .ways a.way, .ways a.file { display: inline-block; margin: 4px 8px 4px 0; padding: 6px 12px; font-size: 15px; }
</style></head><body>
<header>QuorvelERP 企业资源管理系统 · 演示站点</header><main>
)";

std::string Page(const std::string& title, const std::string& body)
{
    std::string head = kPageHead;
    // Seven is the length of '%TITLE%'. The title is escaped first so it cannot end the title
    // element early.
    head.replace(head.find("%TITLE%"), 7, Escape(title));
    return head + body + "</main></body></html>\n";
}

// With --assets-kib: the start page loads this much of cacheable scripts and styles, as a
// real ERP's front end does, split into a style sheet and kAssetScripts scripts.
int gAssetKiB = 0;
// The scripts the asset size is split over, besides the one style sheet: nine files in all.
constexpr int kAssetScripts = 8;

std::string AssetTags()
{
    // Without a positive --assets-kib the start page loads no assets at all.
    if (gAssetKiB <= 0)
        return {};
    std::string tags = "<link rel=\"stylesheet\" href=\"/assets/app.css\">";
    for (int i = 0; i < kAssetScripts; ++i)
        tags += "<script src=\"/assets/lib-" + std::to_string(i) + ".js\"></script>";
    return tags;
}

std::string StartPage(const std::string& session)
{
    // The session's mac is copied out under the lock. An unknown session shows an unregistered
    // state, and an empty registered mac shows a placeholder instead of an empty cell.
    std::string mac;
    {
        std::lock_guard lock(gMutex);
        const auto found = gMacOfSession.find(session);
        if (found != gMacOfSession.end())
            mac = found->second;
    }
    std::string body = "<section><h2>工作站登录</h2><table>";
    if (!session.empty() && gMacOfSession.count(session))
        body += "<tr><td>状态</td><td id=\"state\">已登录</td></tr>"
                "<tr><td>工作站 MAC</td><td><code id=\"mac\">" + Escape(mac.empty() ? "（空）" : mac) + "</code></td></tr>";
    else
        body += "<tr><td>状态</td><td id=\"state\">未登记的会话</td></tr>";
    body += "<tr><td>会话号</td><td><code id=\"session\">" + Escape(session) + "</code></td></tr></table></section>";

    body += "<section><h2>报表与文档</h2><ul>";
    // Each document link gets the id document-N from its index and opens in a new window, so the
    // client sees a new-window request whose last link is a document.
    for (std::size_t i = 0; i < std::size(kDocuments); ++i)
        body += "<li><a id=\"document-" + std::to_string(i) + "\" href=\"" + kDocuments[i].Path + "\" target=\"_blank\">"
              + kDocuments[i].Label + "</a></li>";
    // Both archive links reach the same route; the second asks for 24 MB sent chunked with no
    // length, and '&amp;' is the HTML spelling of the query's '&'.
    body += "<li><a href=\"/large/archive.zip\">全年凭证归档（40 MB，慢速下载，可观察进度窗口）</a></li>";
    body += "<li><a href=\"/large/archive.zip?unknown=1&amp;mb=24\">全年凭证归档（大小未知，边生成边下载）</a></li>";
    body += "</ul><p class=\"hint\">文档在新窗口中打开并下载。</p></section>";

    // The void-order link posts to /void-order only when the site's confirm dialog is accepted;
    // returning false keeps the '#' link from navigating.
    body += "<section><h2>其他</h2><ul>"
            "<li><a id=\"void-order\" href=\"#\" onclick=\"if (confirm('确定要作废这张单据吗？')) { this.textContent = '单据已作废';"
            " fetch('/void-order', {method: 'POST'}); } return false;\">"
            "作废一张单据（网站的确认对话框）</a></li>"
            "<li><a href=\"/documents.html\">单据中心（打印、PDF、导出：网站脚本生成的文档）</a></li>"
            "<li><a href=\"/library-documents.html\">单据中心（前端库：pdfmake、jsPDF、print-js、SheetJS、ExcelJS）</a></li>"
            "<li>打印纸张：<a href=\"/print/a6.html\">A6 拣货单</a>、<a href=\"/print/plain.html\">出库单（纸张随打印机）</a>、"
            "<a href=\"/print/label.html\">62×29 毫米标签</a></li>"
            "<li><a id=\"notice-window\" href=\"/notice.html\" target=\"_blank\">系统公告（新窗口，客户端会阻止）</a></li>"
            "<li>标签与小票：<a href=\"/labels.html\">拣货标签、货架与纸箱标签（ZPL、EPL、TSPL）</a>、"
            "<a href=\"/receipt.html\">收银小票（ESC/POS，打开钱箱）</a></li>"
            "<li><a id=\"scan-page\" href=\"/scan.html\">收货扫码（条码枪扫入输入框，回车查询）</a></li>"
            "<li><a href=\"/requests.html\">工作台（通知、摄像头扫码、剪贴板、全屏看板）</a></li>"
            "<li><a href=\"/order-form.html\">新建销售订单（未保存时关闭窗口会先询问）</a></li>"
            "<li><a id=\"reports-page\" href=\"/reports.html\">报表中心（运行很久或卡死的报表）</a></li>"
            "<li><a href=\"/about.html\">关于本系统</a></li>"
            "</ul></section>";
    // What this browser keeps of the site between pages: a cookie and a local-storage value,
    // told to the site on every start page (a shared terminal's next user must not find them).
    body += "<section><h2>草稿</h2><p>本机保存的草稿：<code id=\"draft\"></code></p>"
            "<button id=\"save-draft\" onclick=\"saveDraft()\">保存草稿</button></section>";
    // Asset tags go after the sections, so the page's content comes before the scripts it loads.
    body += AssetTags();
    // tellDraft reads the draft cookie and the localStorage value and reports both to /state with
    // this session; saveDraft writes a fresh 'D' plus timestamp to both. The load handler reports
    // /ready first, then the draft. The session is percent-encoded because it is pasted into a
    // JavaScript URL string.
    body += "<script>"
            "function tellDraft() {"
            " var cookie = (document.cookie.match(/(?:^|; )draft=([^;]*)/) || [])[1] || '';"
            " var stored = localStorage.getItem('draft') || '';"
            " document.getElementById('draft').textContent = (cookie || '（无）') + ' / ' + (stored || '（无）');"
            " fetch('/state?sjnumber=" + PercentEncode(session) + "&cookie=' + encodeURIComponent(cookie)"
            " + '&storage=' + encodeURIComponent(stored)); }"
            "function saveDraft() { var value = 'D' + Date.now(); document.cookie = 'draft=' + value + '; path=/';"
            " localStorage.setItem('draft', value); tellDraft(); }"
            "window.addEventListener('load', function () { fetch('/ready?sjnumber=" + PercentEncode(session)
          + "'); tellDraft(); });</script>";
    return Page("QuorvelERP", body);
}

// ERP-like working pages, for long sessions (--tables makes the first one the start page):
// ten tables of 2,000 rows with a script that totals them, under a bar of fixed links (the
// next table, a document, a window the client refuses), and a timer that keeps asking for a
// window, as some real sites do. Each reports its load event to /ready.
constexpr int kTables = 10;

std::string TablePage(int number)
{
    // The next link wraps around by (number + 1) % kTables, so table 9 links to table 0.
    std::string body =
        "<nav style=\"position:fixed;top:0;left:0;right:0;height:90px;display:flex;font-size:20px\">"
        "<a id=\"next\" style=\"flex:2;background:#dde6f0\" href=\"/table/" + std::to_string((number + 1) % kTables)
        + ".html\">下一张表</a>"
          "<a id=\"document\" style=\"flex:1;background:#e6f0dd\" href=\"" + kDocuments[0].Path
        + "\" target=\"_blank\">打开报表</a>"
          "<a id=\"notice\" style=\"flex:1;background:#f0e6dd\" href=\"#\" "
          "onclick=\"window.open('/notice.html'); return false;\">系统公告</a></nav>"
          "<section style=\"margin-top:80px\"><h2>销售订单 第 " + std::to_string(number + 1) + " 页</h2>"
          "<table id=\"orders\"><tr><th>单号</th><th>客户</th><th>日期</th><th>金额</th><th>状态</th></tr>";
    // Row ids number*2000+row are unique across tables (table 1 begins at SO-102000). Amounts are
    // id*37 mod 100000 with cents from 10 to 99, so each page's total is fixed and can be
    // compared.
    for (int row = 0; row < 2000; ++row) {
        const int id = number * 2000 + row;
        body += "<tr><td>SO-" + std::to_string(100000 + id) + "</td><td>华东客户 " + std::to_string(id % 97)
              + " 有限公司</td><td>2026-11-" + std::to_string(1 + id % 28) + "</td><td class=\"n\">"
              + std::to_string(id * 37 % 100000) + "." + std::to_string(10 + id % 90) + "</td><td>"
              + (id % 3 ? "已审核" : "待审核") + "</td></tr>";
    }
    // The script totals the amount cells as the page loads. The interval opens /notice.html every
    // 10 seconds without a click, and the load handler reports table-N to /ready.
    body += "</table><p>合计：<b id=\"total\"></b></p></section>"
            "<script>"
            "var total = 0; document.querySelectorAll('#orders td.n').forEach(function (cell) {"
            " total += parseFloat(cell.textContent); });"
            "document.getElementById('total').textContent = total.toFixed(2);"
            "setInterval(function () { window.open('/notice.html'); }, 10000);"
            "window.addEventListener('load', function () { fetch('/ready?sjnumber=table-" + std::to_string(number)
          + "'); });"
            "</script>";
    return Page("销售订单", body);
}

// The ways a script application hands out documents, one control each (the ids are the
// tests'): blobs made in the page, windows opened by buttons, a form posted into a new window,
// and links and windows to `other`, the same server under another origin.
std::string DocumentsPage(const std::string& other)
{
    // blobAfterXhr saves after a 66 ms delay, and saveBlob revokes each object URL right after its
    // click. writtenSlip writes into an empty window, then prints and closes it. The late-window
    // button opens its window six seconds after the click.
    const std::string body = R"HTML(
<style>
 #modal { display: none; position: fixed; left: 30%; top: 30%; background: #fff; border: 2px solid #1f4e79; padding: 24px; }
</style>
<section class="ways"><h2>导出（网页脚本生成文件）</h2>
 <button id="blob-fetch" onclick="blobAfterFetch()">导出订单（fetch）</button>
 <button id="blob-xhr" onclick="blobAfterXhr()">导出订单（XHR POST）</button>
 <button id="blob-modal-open" onclick="openModal()">导出对话框……</button>
</section>
<section class="ways"><h2>打印与单据（按钮打开新窗口）</h2>
 <button id="print-view" onclick="window.open('/printview?trigger_print=1')">打印出库单</button>
 <button id="invoice-pdf" onclick="window.open('/invoice/INV-2026-0042.pdf')">查看发票（PDF）</button>
 <form method="post" action="/export/post" target="_blank" style="display:inline">
  <input type="hidden" name="report" value="stock"><button id="post-export" type="submit">导出库存（表单提交到新窗口）</button>
 </form>
 <button id="late-window" onclick="setTimeout(function () { window.open('/printview'); }, 6000)">六秒后打开打印窗口</button>
 <button id="storm" onclick="for (var i = 0; i < 100; ++i) window.open('/printview?n=' + i)">一次打开一百个窗口</button>
 <button id="written-slip" onclick="writtenSlip()">打印拣货单（写入空白窗口）</button>
 <button id="empty-window" onclick="window.open('')">打开空白窗口</button>
</section>
<section class="ways"><h2>附件链接</h2>
 <a class="way" id="slow-document" href="/files/slow-export.xlsx" onclick="window.open(this.href); return false">慢速生成的报表（脚本打开）</a>
 <a class="way" id="other-document" href="OTHER/files/plain.xlsx"
    onclick="window.open(this.href, '_blank', 'noreferrer,noopener'); return false">文件服务器上的附件（另一站点）</a>
</section>
<section class="ways"><h2>其他网站</h2>
 <a class="way" id="other-link" href="OTHER/about.html">帮助中心（链接）</a>
 <a class="way" id="other-tab" href="OTHER/about.html" target="_blank">帮助中心（新标签页链接）</a>
 <button id="other-window" onclick="window.open('OTHER/about.html')">帮助中心（新窗口）</button>
 <a class="way" id="redirect-away" href="/go/help">帮助中心（经站内跳转）</a>
 <button id="script-away" onclick="location.href = 'OTHER/about.html'">帮助中心（脚本跳转）</button>
</section>
<div id="modal"><p>订单已生成。</p><a id="blob-modal" target="_blank">下载订单文件</a></div>
<script>
 function saveBlob(blob, name, delayMs) {
   var a = document.createElement('a');
   a.href = URL.createObjectURL(blob);
   a.download = name;
   document.body.appendChild(a);
   setTimeout(function () { a.click(); URL.revokeObjectURL(a.href); a.remove(); }, delayMs);
 }
 function blobAfterFetch() {
   fetch('/export/orders.csv').then(function (r) { return r.blob(); }).then(function (b) { saveBlob(b, '订单导出.csv', 0); });
 }
 function blobAfterXhr() {
   var x = new XMLHttpRequest();
   x.open('POST', '/export/orders.csv');
   x.responseType = 'blob';
   x.onload = function () { saveBlob(x.response, '订单导出（POST）.csv', 66); };
   x.send('all=1');
 }
 function writtenSlip() {
   var w = window.open('', '_blank');
   w.document.write('<html><head><title>拣货单 PS-7732</title></head><body><h3>拣货单</h3><p>WRITTEN-SLIP PS-7732</p></body></html>');
   w.document.close();
   w.print();
   w.close();
 }
 function openModal() {
   fetch('/export/orders.csv').then(function (r) { return r.blob(); }).then(function (b) {
     var link = document.getElementById('blob-modal');
     link.href = URL.createObjectURL(b);
     link.download = '订单（对话框）.csv';
     document.getElementById('modal').style.display = 'block';
   });
 }
</script>)HTML";
    std::string page = body;
    // Replaces every OTHER with the other origin, searching from the start each time; the loop
    // ends because the inserted origin never contains OTHER.
    for (std::string::size_type at; (at = page.find("OTHER")) != std::string::npos;)
        page.replace(at, 5, other);
    return Page("单据中心", page);
}

// Labels and receipts in the printers' own languages, as the site serves them and as pages make
// them (the ids are the tests'): each goes straight to its printer where a DirectPrint rule
// names a raw queue for it.
struct TLabelFile {
    const char* Name;      // under /labels/
    const char* Content;
};
const TLabelFile kLabelFiles[] = {
    {"picking-PS-7731.zpl", "^XA\n^CI28\n^FO40,30^A0N,36,36^FDPICKING PS-7731^FS\n^FO40,80^A0N,28,28^FDA-01-03 x12^FS\n"
                            "^FO40,130^BY2^BCN,80,Y,N,N^FDPS7731^FS\n^XZ\n"},
    {"shelf-A-01-03.epl", "\nN\nq609\nQ203,26\nA40,20,0,4,1,1,N,\"SHELF A-01-03\"\nB40,70,0,1,2,6,80,B,\"A0103\"\nP1\n"},
    {"carton-CT-0815.tspl", "SIZE 60 mm, 40 mm\nGAP 2 mm, 0 mm\nDIRECTION 1\nCLS\nTEXT 30,30,\"3\",0,1,1,\"CARTON CT-0815\"\n"
                            "BARCODE 30,90,\"128\",80,1,0,2,2,\"CT0815\"\nPRINT 1,1\n"},
    {"picking-notes.txt", "PS-7731: handle with care\n"},
};

// How the label and receipt pages offer what they made: a download link clicked by the script,
// as label designers' libraries do.
const std::string kOfferFileScript = R"HTML(<script>
 function offerFile(blob, name) {
   var link = document.createElement('a');
   link.href = URL.createObjectURL(blob);
   link.download = name;
   document.body.appendChild(link);
   link.click();
   link.remove();
 }
</script>)HTML";

std::string LabelsPage()
{
    // Each link's id is 'label-' plus the extension after the last '.': picking-PS-7731.zpl gets
    // label-zpl and picking-notes.txt gets label-txt. kOfferFileScript follows the page's own
    // script, which only calls offerFile on a click, after both have run.
    std::string links;
    for (const TLabelFile& file : kLabelFiles) {
        const std::string name = file.Name;
        links += " <a class=\"file\" id=\"label-" + name.substr(name.rfind('.') + 1) + "\" href=\"/labels/" + name + "\">" + name + "</a>\n";
    }
    return Page("标签打印", R"HTML(
<section class="ways"><h2>拣货单 PS-7731</h2>
 <button id="label-made" onclick="saveLabel()">打印拣货标签（页面生成 ZPL）</button>
</section>
<section class="ways"><h2>网站生成的标签</h2>
)HTML" + links + R"HTML( <button id="label-window" onclick="window.open('/labels/view/picking-PS-7731.zpl')">在新窗口中打开拣货标签</button>
</section>
<p class="hint">标签为打印机语言（ZPL、EPL、TSPL）；管理员设定的标签打印机直接打印，否则保存为文件。</p>
<script>
 function saveLabel() {
   var zpl = '^XA\n^CI28\n^FO40,30^A0N,36,36^FDPICKING PS-7731^FS\n^FO40,80^A0N,28,28^FDMADE IN PAGE A-01-03 x12^FS\n^XZ\n';
   offerFile(new Blob([zpl], { type: 'text/plain' }), '拣货标签 PS-7731.zpl');
 }
</script>)HTML" + kOfferFileScript);
}

// A shop's receipt, made in the page as ESC/POS bytes: initialise, the lines, the cash drawer's
// kick (ESC p 0 25 250), feed and cut.
std::string ReceiptPage()
{
    // The bytes are pushed as numbers and wrapped in a Uint8Array, so the blob holds each as one
    // byte. text() pushes the character codes of an ASCII line and ends it with 0x0a, and the
    // result is offered as a .bin download.
    return Page("收银小票", R"HTML(
<section class="ways"><h2>收银台 1 号 · 小票 0042</h2>
 <p>Office chair x 2 &nbsp; 190.00<br>Desk lamp x 1 &nbsp; 24.00<br><b>TOTAL 214.00</b></p>
 <button id="receipt" onclick="printReceipt()">打印小票并打开钱箱</button>
</section>
<script>
 function printReceipt() {
   var ESC = 0x1b, GS = 0x1d, bytes = [ESC, 0x40, ESC, 0x61, 1];
   function text(line) { for (var i = 0; i < line.length; ++i) bytes.push(line.charCodeAt(i)); bytes.push(0x0a); }
   text('QUORVEL SHOP'); text('RECEIPT 0042');
   bytes.push(ESC, 0x61, 0);
   text('Office chair x 2     190.00'); text('Desk lamp x 1         24.00'); text('TOTAL                214.00');
   bytes.push(ESC, 0x70, 0, 25, 250, ESC, 0x64, 3, GS, 0x56, 0x41, 3);
   offerFile(new Blob([new Uint8Array(bytes)], { type: 'application/octet-stream' }), '小票 0042.bin');
 }
</script>)HTML" + kOfferFileScript);
}

// Goods received by barcode: the field a scanner types into (the ids are the tests'). Enter looks
// the code up, as an ERP's field does: each code the page received is listed with the time its
// Enter came, and whether an input method was composing in the field is shown.
std::string ScanPage()
{
    // The keydown handler lists named keys other than the usual modifiers, Enter, Backspace and
    // Escape, so stray keys in a scanner's input show up. An Enter while composing is left to the
    // input method. Every other Enter is recorded, sent percent-encoded to /scan-lookup, and
    // clears the field.
    return Page("收货扫码", R"HTML(
<style> #scans td { padding: 2px 12px; font-family: monospace; } #code { font-size: 20px; width: 360px; } </style>
<section class="ways"><h2>收货单 GR-2026-1214 · 扫码收货</h2>
 <p>扫描商品条码，或输入条码后按回车：</p>
 <input id="code" autofocus autocomplete="off" placeholder="条码">
 <p>输入法组字：<span id="composing">无</span> · 其他按键：<span id="others">无</span></p>
 <table id="scans"><tr><th>#</th><th>收到的条码</th><th>回车时间</th></tr></table>
</section>
<script>
 var scans = [], enters = 0, composing = false, others = [];
 var code = document.getElementById('code');
 code.addEventListener('compositionstart', function () { composing = true; document.getElementById('composing').textContent = '正在组字'; });
 code.addEventListener('compositionend', function () { composing = false; document.getElementById('composing').textContent = '无'; });
 code.addEventListener('keydown', function (e) {
   if (e.key.length > 1 && ['Enter', 'Shift', 'Control', 'Alt', 'Meta', 'Process', 'Backspace', 'Escape'].indexOf(e.key) < 0) {
     others.push(e.key);
     document.getElementById('others').textContent = others.join(' ');
   }
   if (e.key !== 'Enter' || e.isComposing) return;
   e.preventDefault();
   ++enters;
   scans.push(code.value);
   var row = document.getElementById('scans').insertRow(-1);
   row.insertCell(-1).textContent = scans.length;
   row.insertCell(-1).textContent = code.value;
   row.insertCell(-1).textContent = new Date().toLocaleTimeString('zh-CN');
   // The site looks the code up: its log shows what the field held at the Enter.
   fetch('/scan-lookup?code=' + encodeURIComponent(code.value));
   code.value = '';
 });
</script>)HTML");
}

// What a modern ERP page asks of the browser, one button each (the ids are the tests'): a
// notification, the camera (a barcode scanner without a scanner), copy and paste buttons, full
// screen for a dashboard; and a frame of another site that asks for the camera. Each answer is
// written into the page.
std::string RequestsPage()
{
    // The OTHER placeholder is filled in by the /requests.html handler. Each button writes its
    // promise's result, or the error's name, into its output, so the outcome can be read from the
    // page.
    return Page("工作台", R"HTML(
<style> output { margin-left: 8px; } </style>
<section class="ways"><h2>审批通知</h2>
 <button id="notify">接收审批通知</button><output id="notify-result"></output>
</section>
<section class="ways"><h2>扫码（摄像头）</h2>
 <button id="camera">打开摄像头扫码</button><output id="camera-result"></output>
</section>
<section class="ways"><h2>剪贴板</h2>
 <button id="copy">复制单号 SO-100042</button><button id="paste">粘贴</button><output id="clipboard-result"></output>
</section>
<section class="ways"><h2>看板</h2>
 <button id="fullscreen">全屏看板</button><output id="fullscreen-result"></output>
</section>
<section><h2>外部服务（其他网站的框架）</h2>
 <iframe id="other-frame" allow="camera" src="OTHER/camera-frame.html" style="width: 420px; height: 60px"></iframe>
</section>
<script>
 function show(id, text) { document.getElementById(id).textContent = text; }
 document.getElementById('notify').onclick = function () {
   Notification.requestPermission().then(function (answer) {
     show('notify-result', answer);
     if (answer !== 'granted') return;
     var note = new Notification('审批提醒', { body: '采购单 PO-2026-0815 等待您审批', tag: 'approval' });
     note.onshow = function () { show('notify-result', 'shown'); };
     note.onclick = function () { show('notify-result', 'clicked'); };
     note.onclose = function () { show('notify-result', 'closed'); };
   });
 };
 document.getElementById('camera').onclick = function () {
   navigator.mediaDevices.getUserMedia({ video: true }).then(function (stream) {
     show('camera-result', 'video ' + stream.getVideoTracks().length);
     stream.getTracks().forEach(function (track) { track.stop(); });
   }, function (error) { show('camera-result', error.name); });
 };
 document.getElementById('copy').onclick = function () {
   navigator.clipboard.writeText('SO-100042').then(function () { show('clipboard-result', 'copied'); },
                                                    function (error) { show('clipboard-result', 'copy ' + error.name); });
 };
 document.getElementById('paste').onclick = function () {
   navigator.clipboard.readText().then(function (text) { show('clipboard-result', 'pasted ' + text); },
                                       function (error) { show('clipboard-result', error.name); });
 };
 document.getElementById('fullscreen').onclick = function () {
   document.documentElement.requestFullscreen().then(function () {
     if (!document.fullscreenElement) show('fullscreen-result', 'resolved, not full');
   }, function (error) { show('fullscreen-result', error.name); });
 };
 document.addEventListener('fullscreenchange', function () {
   show('fullscreen-result', document.fullscreenElement ? 'full' : 'window');
 });
</script>)HTML");
}

// Documents made in the page by the JavaScript libraries web ERPs use (their own builds from
// npm, under /lib/), one button each (the ids are the tests'): PDFs saved, opened and printed,
// a slip and a PDF printed from a hidden frame, spreadsheets saved. `use` names the one library
// the page loads (pdfmake, jspdf, printjs, sheetjs, exceljs: its buttons' ids begin so); empty or
// unknown, it loads them all, as a site does.
std::string LibraryDocumentsPage(const std::string& use)
{
    // Script tags per library name. The map keeps them in key order (exceljs, jspdf, pdfmake,
    // printjs, sheetjs), which is the order they load in when use names none of them.
    static const std::map<std::string, std::string> kScripts = {
        {"pdfmake", R"(<script src="/lib/pdfmake.min.js"></script><script src="/lib/vfs_fonts.js"></script>)"},
        {"jspdf", R"(<script src="/lib/jspdf.umd.min.js"></script>)"},
        {"printjs", R"(<script src="/lib/print.min.js"></script>)"},
        {"sheetjs", R"(<script src="/lib/xlsx.full.min.js"></script>)"},
        {"exceljs", R"(<script src="/lib/exceljs.min.js"></script><script src="/lib/FileSaver.min.js"></script>)"}};
    std::string scripts;
    // A known name loads that library alone; any other value, empty included, loads every entry.
    if (const auto one = kScripts.find(use); one != kScripts.end())
        scripts = one->second;
    else
        for (const auto& [name, tags] : kScripts)
            scripts += tags;
    // The library scripts come after the buttons and before the helper functions; the buttons call
    // into them only when clicked, after everything has loaded.
    const std::string body = R"HTML(
<style>
 #slip { border: 1px dashed #8a97a6; padding: 8px 14px; width: 360px; }
</style>
<section class="ways"><h2>pdfmake</h2>
 <button id="pdfmake-download" onclick="pdfMake.createPdf(invoice('PDFMAKE-0042')).download('发票 PDFMAKE-0042.pdf')">下载发票</button>
 <button id="pdfmake-open" onclick="pdfMake.createPdf(invoice('PDFMAKE-0043')).open()">查看发票</button>
 <button id="pdfmake-print" onclick="pdfMake.createPdf(invoice('PDFMAKE-0044')).print()">打印发票</button>
</section>
<section class="ways"><h2>jsPDF</h2>
 <button id="jspdf-save" onclick="delivery('JSPDF-0042').save('送货单 JSPDF-0042.pdf')">下载送货单</button>
 <button id="jspdf-bloburl" onclick="window.open(delivery('JSPDF-0043').output('bloburl'))">查看送货单</button>
 <button id="jspdf-dataurlnewwindow" onclick="delivery('JSPDF-0044').output('dataurlnewwindow')">查看送货单（数据地址）</button>
 <button id="jspdf-autoprint" onclick="var d = delivery('JSPDF-0045'); d.autoPrint(); window.open(d.output('bloburl'))">打印送货单</button>
</section>
<section class="ways"><h2>print-js</h2>
 <div id="slip"><b>拣货单</b><p>PICKING-SLIP PS-7731</p><p>A-01-03 办公椅 ×12</p></div>
 <button id="printjs-html" onclick="printJS({printable: 'slip', type: 'html'})">打印拣货单</button>
 <button id="printjs-pdf" onclick="printJS({printable: '/files/invoice.pdf', type: 'pdf'})">打印发票（PDF）</button>
</section>
<section class="ways"><h2>表格</h2>
 <button id="sheetjs-writefile" onclick="stockSheet()">导出库存（SheetJS）</button>
 <button id="exceljs-saveas" onclick="ordersWorkbook()">导出订单（ExcelJS）</button>
</section>
)HTML" + scripts + R"HTML(
<script>
 function invoice(number) {
   return { info: { title: 'Invoice ' + number }, content: [
     { text: 'INVOICE ' + number, fontSize: 20 }, 'Office chair x 12    EUR 1,140.00', 'Desk lamp x 4    EUR 96.00' ] };
 }
 function delivery(number) {
   var doc = new jspdf.jsPDF();
   doc.setProperties({ title: 'Delivery note ' + number });
   doc.setFontSize(20);
   doc.text('DELIVERY ' + number, 20, 30);
   doc.setFontSize(12);
   doc.text('Office chair x 12', 20, 45);
   return doc;
 }
 function stockSheet() {
   var book = XLSX.utils.book_new();
   XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet([['Item', 'Qty'], ['Office chair', 12], ['Desk lamp', 4]]), 'Stock');
   XLSX.writeFile(book, '库存 SHEETJS.xlsx');
 }
 function ordersWorkbook() {
   var book = new ExcelJS.Workbook();
   book.addWorksheet('Orders').addRows([['Order', 'Amount'], ['SO-100042', 1140], ['SO-100043', 96]]);
   book.xlsx.writeBuffer().then(function (buffer) {
     saveAs(new Blob([buffer], { type: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet' }), '订单 EXCELJS.xlsx');
   });
 }
</script>)HTML";
    return Page("单据中心（前端库）", body);
}

std::string OrdersCsv()
{
    // A header plus 500 rows, with amounts row*37 followed by .50; the text is UTF-8, as the
    // content type says.
    std::string csv = "单号,客户,金额\n";
    for (int row = 0; row < 500; ++row)
        csv += "SO-" + std::to_string(100000 + row) + ",华东客户 " + std::to_string(row % 97) + " 有限公司," + std::to_string(row * 37) + ".50\n";
    return csv;
}

// A one-page PDF that says `text`, in the standard Helvetica font.
std::string SmallPdf(const std::string& text)
{
    // The text goes into a PDF string literal unescaped, so callers pass text without parentheses
    // or backslashes, as both callers here do.
    const std::string stream = "BT /F1 24 Tf 72 720 Td (" + text + ") Tj ET";
    // Objects are numbered 1 to 5 in array order, and the references inside them (2 0 R, 5 0 R and
    // so on) depend on that order.
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::string xref = "xref\n0 6\n0000000000 65535 f \n";
    // Each xref entry records its object's byte offset before the object is appended. The format
    // '%010zu 00000 n ' plus the newline makes every entry exactly 20 bytes.
    for (int i = 0; i < 5; ++i) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
        xref += entry;
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // startxref points at the xref keyword that follows the last object; /Size 6 counts the five
    // objects plus free entry 0.
    const std::size_t start = pdf.size();
    return pdf + xref + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
}

// Sleeps for pause unless a stop comes first. It returns true when the whole pause passed and
// false once gStopped is set; a zero pause returns at once, false only after a stop.
bool Waited(std::chrono::milliseconds pause)
{
    std::unique_lock lock(gMutex);
    return !gStopping.wait_for(lock, pause, [] { return gStopped; });
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: erp-demo-site PORT [--login=302|200|500|hang] [--page-delay=MS] [--assets-kib=N] [--tables] [--libraries=NODE_MODULES] [--entry=/PAGE]\n");
        return 2;
    }
    // atoi gives 0 for text that is not a number, which then picks any free port.
    const int port = std::atoi(argv[1]);
    std::string loginAnswer = "302";
    int pageDelayMs = 0;  // how long the start page takes, to watch the loading panel
    bool tables = false;
    std::string entry;  // a page the start page sends the workstation on to, for tests out of process
    std::string librariesFolder = DEMO_LIBRARIES;
    // --libraries= is matched first and skips the chain below. The prefix lengths 8, 12 and 13 cut
    // off '--login=', '--libraries=' and '--page-delay=' or '--assets-kib='. --entry= keeps its
    // leading slash, so '--entry=/orders' yields '/orders'.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--libraries=", 0) == 0) {
            librariesFolder = arg.substr(12);
            continue;
        }
        if (arg.rfind("--login=", 0) == 0)
            loginAnswer = arg.substr(8);
        else if (arg.rfind("--page-delay=", 0) == 0)
            pageDelayMs = std::atoi(arg.c_str() + 13);
        else if (arg.rfind("--assets-kib=", 0) == 0)
            gAssetKiB = std::atoi(arg.c_str() + 13);
        else if (arg == "--tables")
            tables = true;
        else if (arg.rfind("--entry=/", 0) == 0)
            entry = arg.substr(8);
        else {
            std::fprintf(stderr, "unknown argument: %s\n", arg.c_str());
            return 2;
        }
    }
    // Checked here so the sign-in handler's stoi only ever sees 200 or 500.
    if (loginAnswer != "302" && loginAnswer != "200" && loginAnswer != "500" && loginAnswer != "hang") {
        std::fprintf(stderr, "--login must be 302, 200, 500 or hang\n");
        return 2;
    }

    // SIGTERM and SIGINT are taken by one thread with sigwait, so every other thread blocks them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // The mask is set before any other thread exists, so the pool threads inherit it and the two
    // signals reach only the sigwait thread started after binding.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client that closes its connection mid-download then makes the write fail instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);

    httplib::Server server;
    // Sixteen worker threads; a held sign-in, a paced download or the 12-second answer each
    // occupies one while it waits.
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };

    server.Get("/login_mac", [&](const httplib::Request& request, httplib::Response& response) {
        const std::string mac = request.get_param_value("mac");
        const std::string session = request.get_param_value("sjnumber");
        {
            std::lock_guard lock(gMutex);
            // A repeated session overwrites its earlier mac.
            gMacOfSession[session] = mac;
        }
        Log("sign-in mac=" + mac + " sjnumber=" + session + " user-agent=" + request.get_header_value("User-Agent"));
        // In hang mode the handler never answers: it wakes every 500 ms and returns only after a
        // stop signal.
        if (loginAnswer == "hang") {
            while (Waited(std::chrono::milliseconds(500))) {
            }
            return;
        }
        // 302 sends the browser on to the start page; 200 and 500 answer with an empty body and
        // that status.
        if (loginAnswer == "302") {
            response.status = 302;
            response.set_header("Location", "/");
        } else {
            response.status = std::stoi(loginAnswer);
        }
        response.set_content("", "text/html");
    });

    server.Get("/", [pageDelayMs, tables, entry](const httplib::Request& request, httplib::Response& response) {
        const std::string session = request.get_param_value("sjnumber");
        // Waits out --page-delay first, cut short by a stop. With --entry the handler then
        // redirects instead of serving a page, and with --tables it serves table 0.
        Waited(std::chrono::milliseconds(pageDelayMs));
        Log("start-page sjnumber=" + session);
        if (!entry.empty())
            return response.set_redirect(entry);
        response.set_content(tables ? TablePage(0) : StartPage(session), "text/html; charset=utf-8");
    });

    server.Get(R"(/table/(\d)\.html)", [](const httplib::Request& request, httplib::Response& response) {
        // The route accepts one digit, so stoi cannot fail and the number stays within the ten
        // tables.
        response.set_content(TablePage(std::stoi(request.matches[1])), "text/html; charset=utf-8");
    });

    // The assets: fresh for a day, and revalidated by their ETag after that.
    server.Get(R"(/assets/(app\.css|lib-\d+\.js))", [](const httplib::Request& request, httplib::Response& response) {
        const std::string name = request.matches[1];
        // The ETag is fixed per name, so after the day's max-age a revalidating browser's
        // If-None-Match matches and gets an empty 304.
        const std::string etag = "\"" + name + "-v1\"";
        response.set_header("Cache-Control", "max-age=86400");
        response.set_header("ETag", etag);
        if (request.get_header_value("If-None-Match") == etag) {
            Log("asset " + name + " 304");
            response.status = 304;
            return;
        }
        Log("asset " + name + " 200");
        // Random text of 64 letters: 6 bits a character, so that it still weighs this much after the
        // compression the site applies (as minified code does), not a few bytes.
        const bool css = name == "app.css";
        // Each of the nine files gets a ninth of the total, raised by 4/3 because random text of 6
        // bits a character compresses to about three quarters. For example, --assets-kib=900 gives
        // 921600 / 9 = 102400, times 4/3 = 136533 bytes, about 102400 once compressed.
        const size_t bytes = size_t(gAssetKiB) * 1024 / (kAssetScripts + 1) * 4 / 3;
        std::string body = css ? "/* " : "// ";
        // Seeded from the name's hash, so within one run a file is served with the same text every
        // time.
        std::minstd_rand random(unsigned(std::hash<std::string>{}(name)));
        while (body.size() + 4 < bytes)
            body += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-"[random() % 64];
        body += css ? " */\n" : "\n";
        response.set_content(body, css ? "text/css" : "text/javascript");
    });

    server.Get("/ready", [](const httplib::Request& request, httplib::Response& response) {
        // Microseconds since the epoch on the wall clock, so a load can be timed against another
        // process's clock.
        const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
        Log("ready sjnumber=" + request.get_param_value("sjnumber") + " at=" + std::to_string(now));
        // 204, because the page's fetch needs no body.
        response.status = 204;
    });

    server.Get("/state", [](const httplib::Request& request, httplib::Response& response) {
        Log("state sjnumber=" + request.get_param_value("sjnumber") + " cookie=" + request.get_param_value("cookie")
            + " storage=" + request.get_param_value("storage"));
        response.status = 204;
    });

    server.Get("/about.html", [](const httplib::Request& request, httplib::Response& response) {
        // The Host header shows which loopback name the page was reached by, and so which of the
        // two origins.
        Log("about " + request.get_header_value("Host"));
        response.set_content(Page("关于", "<section><h2>关于本系统</h2><p>QuorvelERP 演示站点，仅用于试用客户端。</p>"
                                          "<p><a href=\"/\">返回首页</a></p></section>"),
                             "text/html; charset=utf-8");
    });

    // A form as web ERPs make them: once something is typed into it, leaving asks first (the
    // browser's "unsaved changes" question; browsers show it only after the user's own input).
    server.Get("/order-form.html", [](const httplib::Request&, httplib::Response& response) {
        Log("order-form opened");
        // dirty is set by any input and cleared by submit, which returns false so the page stays;
        // beforeunload asks only while dirty.
        response.set_content(Page("新建销售订单",
                                  "<section><h2>新建销售订单</h2><form id=\"order\" onsubmit=\"dirty = false; return false;\">"
                                  "<p><label>客户 <input id=\"customer\" name=\"customer\"></label></p>"
                                  "<p><label>数量 <input id=\"quantity\" name=\"quantity\" type=\"number\"></label></p>"
                                  "<p><button id=\"save-order\">保存</button></p></form>"
                                  "<script>var dirty = false;"
                                  " document.getElementById('order').addEventListener('input', function () { dirty = true; });"
                                  " addEventListener('beforeunload', function (e) {"
                                  " if (dirty) { e.preventDefault(); e.returnValue = ''; } });</script></section>"),
                             "text/html; charset=utf-8");
    });

    // Reports whose scripts run long or never end: the page stops answering, for a while or
    // for good, as a web ERP's page can.
    server.Get("/reports.html", [](const httplib::Request&, httplib::Response& response) {
        Log("reports opened");
        // The buttons block the page's script thread for 3 s, 15 s or forever, directly or after a
        // 500 ms timer; slow-answer instead waits on the server.
        response.set_content(
            Page("报表中心",
                 "<section><h2>报表中心</h2>"
                 "<p><button id=\"endless-report\" onclick=\"for (;;) {}\">统计全部历史订单（脚本不再结束，页面卡死）</button></p>"
                 "<p><button id=\"busy-report\" onclick=\"var end = Date.now() + 15000; while (Date.now() < end) {}"
                 " this.textContent = '年度报表已生成';\">生成年度报表（页面约 15 秒无响应，然后恢复）</button></p>"
                 "<p><button id=\"short-report\" onclick=\"var end = Date.now() + 3000; while (Date.now() < end) {}"
                 " this.textContent = '本月订单已统计';\">统计本月订单（约 3 秒）</button></p>"
                 "<p><button id=\"endless-timer\" onclick=\"setTimeout(function () { for (;;) {} }, 500)\">"
                 "自动刷新看板（半秒后卡死）</button></p>"
                 "<p><button id=\"slow-answer\" onclick=\"var b = this; b.textContent = '查询中…';"
                 " fetch('/reports/slow-answer').then(function (r) { return r.text(); }).then(function (t) { b.textContent = t; })\">"
                 "查询远程仓库库存（服务器 12 秒后才回答）</button></p>"
                 "<p><button id=\"settings-saved\" onclick=\"alert('报表设置已保存')\">保存报表设置（网站的提示框）</button></p>"
                 "<p><button id=\"stuck-preview\" onclick=\"window.open('/reports/preview.html')\">"
                 "在新窗口中预览报表（预览页卡死；客户端设置 DocumentWindowPatterns=/reports/preview 时打开）</button></p>"
                 "<p><a href=\"/\">返回首页</a></p></section>"),
            "text/html; charset=utf-8");
    });
    server.Get("/reports/slow-answer", [](const httplib::Request&, httplib::Response& response) {
        // A plain sleep, not Waited, so a stop does not cut this answer short and it holds a pool
        // thread for the full 12 s.
        std::this_thread::sleep_for(std::chrono::seconds(12));
        response.set_content("远程仓库：库存 1280 件", "text/plain; charset=utf-8");
    });
    server.Get("/reports/preview.html", [](const httplib::Request&, httplib::Response& response) {
        Log("report-preview opened");
        // The preview hangs half a second after it opens, in its own window.
        response.set_content(Page("报表预览", "<section><h2>报表预览</h2><p>正在排版……</p></section>"
                                              "<script>setTimeout(function () { for (;;) {} }, 500);</script>"),
                             "text/html; charset=utf-8");
    });

    server.Get("/notice.html", [](const httplib::Request&, httplib::Response& response) {
        Log("notice-page opened");
        response.set_content(Page("系统公告", "<section><h2>系统公告</h2><p>本页不应在客户端中以新窗口打开。</p></section>"),
                             "text/html; charset=utf-8");
    });

    for (const auto& document : kDocuments) {
        // One route per document. The lambda keeps a reference into kDocuments, a static array
        // that outlives the server.
        server.Get(document.Path, [&document](const httplib::Request&, httplib::Response& response) {
            Log(std::string("download ") + document.Path);
            std::string content = std::string("QuorvelERP demo document: ") + document.Name + "\n";
            // Padded with numbered lines to at least 256 KiB.
            while (content.size() < 256 * 1024)
                content += "数据行 " + std::to_string(content.size()) + "\n";
            // An ASCII filename built from 'document' and the path's extension (document.xlsx) for
            // clients that ignore filename*, followed by filename* with the UTF-8 name
            // percent-encoded.
            response.set_header("Content-Disposition", std::string("attachment; filename=\"document")
                                                           + std::strrchr(document.Path, '.') + "\"; filename*=UTF-8''"
                                                           + PercentEncode(document.Name));
            response.set_content(content, document.MimeType);
        });
    }

    // The document centre, and what its controls ask for.
    server.Get("/documents.html", [](const httplib::Request& request, httplib::Response& response) {
        // The other origin: the same server by the other loopback name.
        const std::string host = request.get_header_value("Host");
        const std::string port = host.substr(host.rfind(':') + 1);
        const std::string other = host.rfind("localhost", 0) == 0 ? "http://127.0.0.1:" + port : "http://localhost:" + port;
        response.set_content(DocumentsPage(other), "text/html; charset=utf-8");
    });
    // Shared by the GET and POST routes, so the fetch and the XHR POST get the same file; the log
    // line names the method.
    const auto orders = [](const httplib::Request& request, httplib::Response& response) {
        Log("export " + request.method + " /export/orders.csv");
        response.set_content(OrdersCsv(), "text/csv; charset=utf-8");
    };
    // Pages printed on paper of their own: A6 and a 62 x 29 mm label by their style, the
    // printer's paper for the plain one. The print button is the tests' (id "print").
    server.Get(R"(/print/(a6|plain|label)\.html)", [](const httplib::Request& request, httplib::Response& response) {
        const std::string kind = request.matches[1];
        // The A6 and label pages set their paper with @page. The plain page sets none, so the
        // printer's own paper applies, and the print button hides itself when printing.
        const std::string size = kind == "a6" ? "@page { size: 105mm 148mm }" : kind == "label" ? "@page { size: 62mm 29mm; margin: 0 }" : "";
        const std::string text = kind == "a6" ? "SLIP-A6 PS-7733" : kind == "label" ? "LABEL LB-7735" : "ISSUE PLAIN-7734";
        response.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + text + "</title><style>" + size +
                                 " @media print { button { display: none } } body { font: 16px sans-serif }</style></head><body>"
                                 "<p>" + text + "</p><button id=\"print\" onclick=\"window.print()\">打印</button></body></html>",
                             "text/html; charset=utf-8");
    });
    server.Get("/library-documents.html", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(LibraryDocumentsPage(request.get_param_value("use")), "text/html; charset=utf-8");
    });
    // The libraries' own builds, as npm installed them.
    static const std::map<std::string, std::string> kLibraries = {
        {"pdfmake.min.js", "pdfmake/build/pdfmake.min.js"}, {"vfs_fonts.js", "pdfmake/build/vfs_fonts.js"},
        {"jspdf.umd.min.js", "jspdf/dist/jspdf.umd.min.js"}, {"print.min.js", "print-js/dist/print.js"},
        {"xlsx.full.min.js", "xlsx/dist/xlsx.full.min.js"}, {"exceljs.min.js", "exceljs/dist/exceljs.min.js"},
        {"FileSaver.min.js", "file-saver/dist/FileSaver.min.js"}};
    // Only names listed in kLibraries are opened, from the --libraries folder. An unknown name
    // opens an empty path, which fails like a missing file and is answered with 404 and a log
    // line.
    server.Get(R"(/lib/([A-Za-z_.]+))", [librariesFolder](const httplib::Request& request, httplib::Response& response) {
        const auto library = kLibraries.find(request.matches[1]);
        std::ifstream file(library == kLibraries.end() ? std::string() : librariesFolder + "/" + library->second, std::ios::binary);
        if (!file) {
            Log("library missing: " + request.matches[1].str());
            response.status = 404;
            return;
        }
        response.set_header("Cache-Control", "max-age=3600");
        // Read whole, in binary; the hour's max-age spares repeated page loads from reading the
        // file again.
        response.set_content(std::string(std::istreambuf_iterator<char>(file), {}), "text/javascript");
    });
    server.Get("/requests.html", [](const httplib::Request& request, httplib::Response& response) {
        const std::string host = request.get_header_value("Host");
        const std::string port = host.substr(host.rfind(':') + 1);
        const std::string other = host.rfind("localhost", 0) == 0 ? "http://127.0.0.1:" + port : "http://localhost:" + port;
        std::string page = RequestsPage();
        // RequestsPage has one OTHER, in the frame's src, so one replace is enough.
        page.replace(page.find("OTHER"), 5, other);
        response.set_content(page, "text/html; charset=utf-8");
    });
    // Another site's service in a frame: it asks for the camera as it opens.
    server.Get("/camera-frame.html", [](const httplib::Request&, httplib::Response& response) {
        // Asks for the camera as soon as the frame's script runs, with no click, and shows the
        // result or the error's name.
        response.set_content("<!DOCTYPE html><meta charset=\"utf-8\"><body style=\"font: 14px sans-serif\">外部扫码服务："
                             "<output id=\"frame-result\">asking</output><script>navigator.mediaDevices.getUserMedia({video: true})"
                             ".then(function () { document.getElementById('frame-result').textContent = 'video'; },"
                             " function (e) { document.getElementById('frame-result').textContent = e.name; });</script>",
                             "text/html; charset=utf-8");
    });
    server.Get("/labels.html", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(LabelsPage(), "text/html; charset=utf-8");
    });
    server.Get("/receipt.html", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(ReceiptPage(), "text/html; charset=utf-8");
    });
    server.Get("/scan.html", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(ScanPage(), "text/html; charset=utf-8");
    });
    // The order voided on the start page, once the user confirmed it.
    server.Post("/void-order", [](const httplib::Request&, httplib::Response& response) {
        Log("void-order");
        // Logged so it can be seen that the confirm dialog was accepted; the page never reads the
        // JSON.
        response.set_content("{\"voided\":true}", "application/json");
    });
    server.Get("/scan-lookup", [](const httplib::Request& request, httplib::Response& response) {
        // The code arrives percent-encoded and is logged decoded, as the field held it at the
        // Enter.
        Log("scan-lookup code=" + request.get_param_value("code"));
        response.set_content("{\"found\":true}", "application/json");
    });
    // The ZPL label as a report the site shows in a window, as text.
    server.Get("/labels/view/picking-PS-7731.zpl", [](const httplib::Request&, httplib::Response& response) {
        Log("label view picking-PS-7731.zpl");
        // Served as text/plain with no Content-Disposition, so the label is shown as text rather
        // than offered as an attachment.
        response.set_content(kLabelFiles[0].Content, "text/plain");
    });
    for (const TLabelFile& file : kLabelFiles) {
        // The lambda keeps a reference to an element of the static kLabelFiles.
        server.Get(std::string("/labels/") + file.Name, [&file](const httplib::Request&, httplib::Response& response) {
            Log(std::string("label ") + file.Name);
            response.set_header("Content-Disposition", std::string("attachment; filename=\"") + file.Name + "\"");
            response.set_content(file.Content, std::string(file.Name).ends_with(".txt") ? "text/plain" : "application/octet-stream");
        });
    }
    server.Get("/files/invoice.pdf", [](const httplib::Request&, httplib::Response& response) {
        Log("invoice PRINTJS-0042");
        // inline marks the PDF for display rather than saving.
        response.set_header("Content-Disposition", "inline; filename=\"invoice.pdf\"");
        response.set_content(SmallPdf("INVOICE PRINTJS-0042"), "application/pdf");
    });
    server.Get("/export/orders.csv", orders);
    server.Post("/export/orders.csv", orders);
    server.Get("/printview", [](const httplib::Request& request, httplib::Response& response) {
        // Logs the full target, query included, so the storm's hundred windows show up as ?n=0 to
        // ?n=99.
        Log("printview " + request.target);
        std::string body = "<section><h2>销售出库单</h2><p id=\"print-text\">PRINT-VIEW SO-100042</p>"
                           "<table><tr><td>货品</td><td>数量</td></tr><tr><td>办公椅</td><td>12</td></tr></table></section>";
        // With trigger_print=1 the page prints itself once loaded and then closes its window.
        if (request.get_param_value("trigger_print") == "1")
            body += "<script>window.addEventListener('load', function () { window.print(); window.close(); });</script>";
        response.set_content(Page("出库单 SO-100042", body), "text/html; charset=utf-8");
    });
    server.Get(R"(/invoice/([A-Za-z0-9-]+)\.pdf)", [](const httplib::Request& request, httplib::Response& response) {
        // The number holds only letters, digits and hyphens, so it needs no escaping in the header
        // or in the PDF's string literal.
        const std::string number = request.matches[1];
        Log("invoice " + number);
        response.set_header("Content-Disposition", "inline; filename=\"" + number + ".pdf\"");
        response.set_content(SmallPdf("INVOICE " + number), "application/pdf");
    });
    server.Post("/export/post", [](const httplib::Request& request, httplib::Response& response) {
        // The hidden report field is posted form-encoded in the body and read back here as a
        // parameter.
        Log("export POST /export/post report=" + request.get_param_value("report"));
        response.set_header("Content-Disposition", "attachment; filename=\"stock.xlsx\"; filename*=UTF-8''"
                                                       + PercentEncode("库存导出.xlsx"));
        response.set_content("PK-stock-" + std::string(4096, 'S'), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    });
    // Made slowly, and sent with no Content-Disposition, as a plain file server does.
    server.Get("/files/slow-export.xlsx", [](const httplib::Request&, httplib::Response& response) {
        Log("download /files/slow-export.xlsx");
        // Waited rather than a sleep, so the 1.5 s delay ends early on a stop; this response sets
        // no Content-Disposition.
        Waited(std::chrono::milliseconds(1500));
        response.set_content("PK-slow-" + std::string(2048, 's'), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    });
    server.Get("/files/plain.xlsx", [](const httplib::Request&, httplib::Response& response) {
        Log("download /files/plain.xlsx");
        response.set_content("PK-plain-" + std::string(2048, 'p'), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    });
    server.Get("/go/help", [](const httplib::Request& request, httplib::Response& response) {
        const std::string host = request.get_header_value("Host");
        Log("redirect /go/help");
        // Always redirects to the localhost name, which is another origin for a page served from
        // 127.0.0.1.
        response.set_redirect("http://localhost:" + host.substr(host.rfind(':') + 1) + "/about.html");
    });

    // A large file, slowly (40 MB over about 20 s) unless ?mb=N&fast=1 or &pace=MS (the pause
    // before each 256 KiB) asks otherwise; with ?unknown=1 sent with no length, as a report made
    // while it is sent.
    server.Get("/large/archive.zip", [](const httplib::Request& request, httplib::Response& response) {
        // mb counts mebibytes (megabytes << 20), so the default 40 gives 41943040 bytes; at the
        // default 125 ms per 256 KiB block that is 160 blocks, about 20 s.
        const std::size_t megabytes = request.has_param("mb") ? std::stoul(request.get_param_value("mb")) : 40;
        const int pace = request.has_param("fast") ? 0 : request.has_param("pace") ? std::stoi(request.get_param_value("pace")) : 125;
        const std::size_t total = megabytes << 20;
        Log("download /large/archive.zip bytes=" + std::to_string(total));
        response.set_header("Content-Disposition", "attachment; filename=\"archive.zip\"; filename*=UTF-8''"
                                                       + PercentEncode("全年凭证归档.zip"));
        // Each call first waits pace and gives up, returning false, if the server is stopping. It
        // then writes one block, shorter at the end (the lesser of what remains and 256 KiB), or,
        // once offset reaches total, marks the stream done.
        const auto send = [pace, total, block = std::string(256 * 1024, 'Q')](std::size_t offset, httplib::DataSink& sink) {
            if (pace > 0 && !Waited(std::chrono::milliseconds(pace)))
                return false;
            if (offset >= total) {
                sink.done();
                return true;
            }
            return sink.write(block.data(), std::min(total - offset, block.size()));
        };
        // Chunked sending has no Content-Length, so that stream ends only through sink.done();
        // with a length, the provider stops at total.
        if (request.has_param("unknown"))
            response.set_chunked_content_provider("application/zip", [send](std::size_t offset, httplib::DataSink& sink) {
                return send(offset, sink);
            });
        else
            response.set_content_provider(total, "application/zip", [send](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                return send(offset, sink);
            });
    });

    // Port 0 binds any free port and returns its number, or a negative value on failure; an
    // explicit port becomes -1 when it cannot be bound.
    const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound < 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    // Waits for SIGTERM or SIGINT, sets gStopped under the lock, wakes every Waited call, then
    // stops the server so listen_after_bind returns and main exits with 0.
    std::thread([&server, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        {
            std::lock_guard lock(gMutex);
            gStopped = true;
        }
        gStopping.notify_all();
        server.stop();
    }).detach();
    // Printed after binding and before serving, so the port named in this first line is already
    // bound when it is read.
    Log("listening on http://127.0.0.1:" + std::to_string(bound) + "/");
    server.listen_after_bind();
    return 0;
}
