<html>
<head><title>Proxy list - free anonymous proxies</title></head>
<body>
<div id="menu"><a href="index.php">Home</a> | <a href="proxy-list.php">Proxy list</a> | <a href="faq.php">FAQ</a></div>
<h1>Free proxy list</h1>
<table border="0" cellpadding="2">
<tr><td><b>IP:PORT</b></td><td><b>Type</b></td><td><b>Country</b></td></tr>
<tr><td><font face="Verdana" size="1">62.213.14.166:3128</font></td><td><font face="Verdana" size="1">anonymous</font></td><td><font face="Verdana" size="1">Russia</font></td></tr>
<tr><td><font face="Verdana" size="1">80.78.72.13:8080</font></td><td><font face="Verdana" size="1">transparent</font></td><td><font face="Verdana" size="1">Germany</font></td></tr>
</table>
<p><a href="proxy-list-full.php?sort=speed">Show the full list (40 proxies)</a></p>
<p>Lists are checked every 10 minutes.</p>
</body>
</html>
