// WebView2.h includes "EventToken.h"; MinGW ships it as eventtoken.h.
#include <eventtoken.h>
