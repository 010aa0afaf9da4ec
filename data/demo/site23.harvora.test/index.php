<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN">
<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=gb2312">
<title>免费代理服务器</title>
<link rel="stylesheet" href="/style.css" type="text/css">
</head>
<body>
<div class="news"><ul>
<li><a href="index.php?mod=proxy&amp;act=view&amp;id=2817"><b>详细内容</b></a> 2009-07-14 最新代理服务器列表</li>
<li><a href="index.php?mod=news&amp;act=view&amp;id=311">网站公告</a> 2009-07-10</li>
</ul></div>
<div class="copy">版权所有 2009</div>
</body>
</html>
