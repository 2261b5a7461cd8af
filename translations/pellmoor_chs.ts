<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Gui</name>
    <message>
        <source>Molvane 1.0 build - </source>
        <translation>Molvane 1.0 构建于 </translation>
    </message>
    <message>
        <source>- check</source>
        <translation>- 校验模式</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>Shwo cartridge information!</source>
        <translation>显示卡带信息！</translation>
    </message>
    <message>
        <source>Dump</source>
        <translation>备份</translation>
    </message>
    <message>
        <source>Read ROM from cartridge!
If can not detect ROM size, will dump 64MB ROM.</source>
        <translation>从卡带读取 ROM！
如果无法识别 ROM 容量，将按 64MB 读取。</translation>
    </message>
    <message>
        <source>Flash</source>
        <translation>烧录</translation>
    </message>
    <message>
        <source>Write ROM to a writeable cartridge!</source>
        <translation>将 ROM 写入可擦写卡带！</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Get ROM File.</source>
        <translation>选择 ROM 文件</translation>
    </message>
    <message>
        <source>N64 Roms (*.v64 *.z64 *.n64)</source>
        <translation>N64 ROM 文件 (*.v64 *.z64 *.n64)</translation>
    </message>
    <message>
        <source>ROM File.</source>
        <translation>保存 ROM 文件</translation>
    </message>
    <message>
        <source>Press &lt;span style=&quot;color:#FFE500;&quot;&gt;&lt;strong&gt;Info&lt;/strong&gt;&lt;/span&gt;  to show cartridge info !</source>
        <translation>按 &lt;span style=&quot;color:#FFE500;&quot;&gt;&lt;strong&gt;信息&lt;/strong&gt;&lt;/span&gt; 查看卡带信息！</translation>
    </message>
    <message>
        <source>Press &lt;span style=&quot;color:#FFE500;&quot;&gt;&lt;strong&gt;Dump&lt;/strong&gt;&lt;/span&gt;  to dump cartridge rom !</source>
        <translation>按 &lt;span style=&quot;color:#FFE500;&quot;&gt;&lt;strong&gt;备份&lt;/strong&gt;&lt;/span&gt; 备份卡带 ROM！</translation>
    </message>
    <message>
        <source>Press &lt;span style=&quot;color:#FFE500;&quot;&gt;&lt;strong&gt;Flash&lt;/strong&gt;&lt;/span&gt;  to flash cartridge !</source>
        <translation>按 &lt;span style=&quot;color:#FFE500;&quot;&gt;&lt;strong&gt;烧录&lt;/strong&gt;&lt;/span&gt; 烧录卡带！</translation>
    </message>
    <message>
        <source>&gt;Failure!</source>
        <translation>&gt;失败！</translation>
    </message>
    <message>
        <source>&gt;Success!</source>
        <translation>&gt;成功！</translation>
    </message>
</context>
<context>
    <name>About</name>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Oskerin Driver Series</source>
        <translation>Oskerin 驱动程序系列</translation>
    </message>
    <message>
        <source>Molvane</source>
        <translation>Molvane</translation>
    </message>
    <message>
        <source>Web site: &lt;a href=&quot;https://www.oskerin.example/&quot;&gt;www.oskerin.example&lt;/a&gt;</source>
        <translation>网站：&lt;a href=&quot;https://www.oskerin.example/&quot;&gt;www.oskerin.example&lt;/a&gt;</translation>
    </message>
    <message>
        <source>This program and device, called set, enables to:
- make game backups from owned cartridges and play them on PC,
- test written by yourself games directly on console 
  (rewritable cartridge required).
</source>
        <translation>本程序与设备（合称套件）可以：
- 备份您拥有的卡带中的游戏，并在电脑上游玩；
- 在主机上直接测试您自己编写的游戏
  （需要可擦写卡带）。
</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
</TS>
