// FetchCompressedList: download into a private temporary file, read it back through CGzFile.
#include "net/compressed_list.h"

#include "net/gz_file.h"
#include "net/temp_file.h"

namespace Net {

CompressedListResult FetchCompressedList(CRobotInternet& fetcher, const CompressedListRequest& request) {
    CompressedListResult result;
    result.pageUrl = request.pageUrl;
    // Removed when this function returns, whatever happened to the download.
    const TempFile file(request.tempPrefix);
    if (!file.Valid()) {
        return result;
    }
    fetcher.m_nConnectTimeout = 30;
    int status = 0;
    std::string statusText;
    if (!fetcher.httpGetFile(result.pageUrl, file.Path(), status, statusText)) {
        if (!request.fallbackUrl.empty()) {
            result.pageUrl = request.fallbackUrl;
        }
        if (!fetcher.httpGetFile(result.pageUrl, file.Path(), status, statusText)) {
            return result;
        }
    }
    result.downloaded = true;
    result.pageText.assign(1, ' ');  // the page text's start value, kept when the file cannot be opened
    CGzFile list(request.maxTextBytes);
    if (list.Open(file.Path(), 2)) {
        result.pageText.clear();
        // A list that breaks off (damaged, or over the size limit) is parsed as far as it was read.
        static_cast<void>(list.ReadAllText(result.pageText));
        list.Close();
    }
    return result;
}

}  // namespace Net
